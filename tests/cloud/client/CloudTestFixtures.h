// Small fixtures shared by the cloud client tests: accounts, sign-in routes and a sign-in.
#pragma once

#include "support/LoopbackHttpServer.h"
#include "cloud/client/CloudClient.h"

#include <QFile>
#include <QJsonObject>
#include <QList>
#include <QTest>
#include <algorithm>

namespace orvane::test {

using testing::LoopbackHttpServer;
using testing::LoopbackReply;

inline QJsonObject accountJson(qint64 id, const QString& username, const QJsonObject& permissions = {})
{
    QJsonObject account{{QStringLiteral("id"), id}, {QStringLiteral("username"), username}};
    if (!permissions.isEmpty())
        account.insert(QStringLiteral("online_permissions"), permissions);
    return account;
}

inline QJsonObject tokenPair(const QString& access, const QString& refresh)
{
    return {{QStringLiteral("access_token"), access}, {QStringLiteral("refresh_token"), refresh}};
}

inline LoopbackReply signInReply(const QString& access, const QString& refresh, const QJsonObject& user)
{
    QJsonObject body = tokenPair(access, refresh);
    body.insert(QStringLiteral("user"), user);
    return LoopbackReply::json(200, body);
}

// Signs the client in through the double's login route; the log is cleared afterwards.
inline bool signIn(CloudClient& client, LoopbackHttpServer& server, const QString& access = QStringLiteral("access-1"),
                   const QString& refresh = QStringLiteral("refresh-1"), qint64 accountId = 42)
{
    server.route("POST", QStringLiteral("/api/v1/auth/login/"),
                 signInReply(access, refresh, accountJson(accountId, QStringLiteral("ada"))));
    const CloudResponse response = client.login(QStringLiteral("ada"), QStringLiteral("secret password"));
    server.clearLog();
    return response.ok() && client.isSignedIn();
}

// Writes `size` bytes to `path` a mebibyte at a time, so a large upload file never sits in memory.
inline bool writeFileOfSize(const QString& path, qint64 size)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const QByteArray chunk(1024 * 1024, 'u');
    for (qint64 left = size; left > 0; left -= chunk.size()) {
        const qint64 part = std::min<qint64>(left, chunk.size());
        if (out.write(chunk.constData(), part) != part)
            return false;
    }
    return out.flush();
}

// One report of an upload's progress: the stage (CloudUploadStage as a number) and its counts.
struct UploadReport {
    int stage = 0;
    qint64 done = 0;
    qint64 total = 0;
};

// What is wrong with an upload's reports, empty when nothing is: the checks come first (stages 0
// and 1), then Uploading (0, 0), then at least `minimumSteps` Uploading reports whose bytes grow
// and stay below `bodySize`, each with `bodySize` as its total, and last one AwaitingConfirmation.
inline QString uploadStepsFault(const QList<UploadReport>& reports, qint64 bodySize, int minimumSteps = 10)
{
    const auto describe = [](const UploadReport& report) {
        return QStringLiteral("%1 %2/%3").arg(report.stage).arg(report.done).arg(report.total);
    };
    qsizetype at = 0;
    while (at < reports.size() && reports.at(at).stage < 2)
        ++at;
    if (at == reports.size() || reports.at(at).stage != 2 || reports.at(at).done != 0)
        return QStringLiteral("no Uploading (0, 0) after the checks");
    int steps = 0;
    qint64 last = 0;
    for (++at; at < reports.size() && reports.at(at).stage == 2; ++at) {
        const UploadReport& report = reports.at(at);
        if (report.total != bodySize || report.done <= last || report.done >= bodySize)
            return QStringLiteral("step %1 is %2 with a body of %3").arg(steps).arg(describe(report)).arg(bodySize);
        last = report.done;
        ++steps;
    }
    if (steps < minimumSteps)
        return QStringLiteral("%1 Uploading steps, fewer than %2").arg(steps).arg(minimumSteps);
    if (at != reports.size() - 1 || reports.at(at).stage != 3)
        return QStringLiteral("after %1 steps: %2 reports left, the next %3")
            .arg(steps)
            .arg(reports.size() - at)
            .arg(at < reports.size() ? describe(reports.at(at)) : QStringLiteral("none"));
    return {};
}

} // namespace orvane::test
