// What the parts of the interconnect service double share: the service's paths and small helpers
// for ids, JSON fields and error replies.
#pragma once

#include "support/LoopbackHttpServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace orvane::test::servicedouble {

using Reply = testing::LoopbackReply;

inline const QString kInterop = QStringLiteral("/api/v1/interop/");
inline const QString kAssets = QStringLiteral("/api/v1/assets/");
inline const QString kSocketPath = QStringLiteral("/ws/v1/interop/");
inline const QStringList kScopes{QStringLiteral("message"), QStringLiteral("file"), QStringLiteral("sync"),
                                 QStringLiteral("control")};

inline QString newId()
{
    // The default form would wrap the id in braces.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

inline QString str(const QJsonObject& object, const char* key)
{
    // A missing key and a value that is not a string both give an empty string, so callers cannot
    // tell them from a field sent empty.
    return object.value(QLatin1String(key)).toString();
}

inline Reply detail(int status, const QString& text, const QString& code = {})
{
    QJsonObject body{{QStringLiteral("detail"), text}};
    // "code" is left out altogether when none is given, rather than sent empty.
    if (!code.isEmpty())
        body.insert(QStringLiteral("code"), code);
    return Reply::json(status, body);
}

inline QString later(int seconds)
{
    // UTC to the whole second, ending in "Z"; a negative count gives a time in the past.
    return QDateTime::currentDateTimeUtc().addSecs(seconds).toString(Qt::ISODate);
}

inline QString sha256(const QByteArray& bytes)
{
    // Gives 64 lowercase hex digits, so compare it with text in the same case.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace orvane::test::servicedouble
