// The asset store of the loopback double: multipart uploads checked against their digest, one
// asset per Idempotency-Key, and the stored bytes served at each asset's original path.
#pragma once

#include "support/LoopbackHttpServer.h"

#include "../cloud/client/CloudTestFixtures.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QStringList>
#include <memory>

namespace orvane::test {

using testing::LoopbackHttpServer;
using testing::LoopbackPart;
using testing::LoopbackReply;
using testing::LoopbackRequest;

// Opening with WriteOnly truncates, so an existing file is replaced rather than extended. A failed
// open and a short write both give false.
inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives the same empty array as an empty file, so a test that cares
// must check existence itself.
inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Signs `client` in as an account that may upload (the check every upload makes first).
inline bool signInUploader(LoopbackHttpServer& server, CloudClient& client)
{
    QJsonObject me = accountJson(42, QStringLiteral("ada"));
    // The flag is put on top of the fixture's account record, and the route is registered before
    // signIn runs, so an account request made during sign-in already sees it.
    me.insert(QStringLiteral("can_upload"), true);
    server.route("GET", QStringLiteral("/api/v1/auth/me/"), LoopbackReply::json(200, me));
    return signIn(client, server);
}

// Handlers and test code share this state under `mutex`. The n-th accepted key yields asset number
// n, and that number ties together the asset id, the version id, the stored bytes and the position
// in `fileNames`.
struct AssetStore {
    QMutex mutex;
    QHash<QByteArray, QJsonObject> byKey;
    QHash<QString, QByteArray> bytesByAsset;
    QStringList fileNames;
    int drops = 0; // answers lost after the request was processed

    static QString assetId(int n)
    {
        // Pads n with zeros to seven digits behind the letter, so 3 gives
        // a0000003-1111-4222-8333-444444444444, which has the shape of a UUID.
        return QStringLiteral("a%1-1111-4222-8333-444444444444").arg(n, 7, 10, QLatin1Char('0'));
    }

    static QString versionId(int n)
    {
        return QStringLiteral("b%1-1111-4222-8333-444444444444").arg(n, 7, 10, QLatin1Char('0'));
    }

    static QString originalPath(const QString& asset)
    {
        return QStringLiteral("/api/v1/assets/%1/files/original/").arg(asset);
    }

    // Routes the uploads and the downloads of the first `assets` assets to `store`.
    static void serve(LoopbackHttpServer& server, const std::shared_ptr<AssetStore>& store, int assets = 16)
    {
        // The handlers capture the shared pointer by value, which keeps the store alive for as
        // long as the server holds them.
        server.handle("POST", QStringLiteral("/api/v1/assets/"),
                      [store](const LoopbackRequest& request) { return store->upload(request); });
        // Download routes are fixed here, before anything is uploaded, and numbering starts at 1
        // as in upload(). With the default of 16, a seventeenth asset would be stored but have no
        // route, so such a test must pass a larger `assets`.
        for (int n = 1; n <= assets; ++n)
            server.handle("GET", originalPath(assetId(n)), [store, n](const LoopbackRequest&) {
                QMutexLocker locker(&store->mutex);
                const auto it = store->bytesByAsset.constFind(assetId(n));
                return it == store->bytesByAsset.constEnd()
                           ? LoopbackReply::json(404, {{"detail", "no such asset"}})
                           : LoopbackReply::raw(200, it.value(), "application/octet-stream");
            });
    }

    LoopbackReply upload(const LoopbackRequest& request)
    {
        // Held for the whole upload, so two simultaneous requests with one key cannot both pass
        // the lookup and store an asset each.
        QMutexLocker locker(&mutex);
        const QByteArray key = request.header("Idempotency-Key");
        // A known key gets its first reply again, before the body is even parsed, so a repeat adds
        // nothing even if its parts differ.
        if (byKey.contains(key)) {
            LoopbackReply answer = LoopbackReply::json(201, byKey.value(key));
            // The postfix decrement yields the old, positive value, so the flag becomes true and
            // the counter falls by one. With drops = 2, the next two accepted answers are lost and
            // the third arrives. At zero the left operand stops the decrement.
            answer.drop = drops > 0 && drops--;
            return answer;
        }
        QByteArray digest;
        QByteArray bytes;
        QByteArray disposition;
        for (const LoopbackPart& part : request.parts()) {
            const QByteArray name = part.header("Content-Disposition");
            if (name.contains("name=\"sha256\"")) {
                digest = part.body;
            } else if (name.contains("name=\"file\"")) {
                bytes = part.body;
                disposition = name;
            }
        }
        // toHex() writes lower case, so the client's digest must too. A missing digest part stays
        // empty and never matches. Rejection comes before any insert, so the key remains free for
        // a corrected upload.
        if (QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() != digest)
            return LoopbackReply::json(400, {{"detail", "digest mismatch"}});
        // Taken before the insert: with two keys stored, the next asset is number 3.
        const int n = int(byKey.size()) + 1;
        const QJsonObject reply{{"id", assetId(n)},
                                {"kind", disposition.contains(".vqx") ? "project" : "video"},
                                {"current_version", QJsonObject{{"id", versionId(n)}}}};
        byKey.insert(key, reply);
        bytesByAsset.insert(assetId(n), bytes);
        // Keeps the whole Content-Disposition header of the file part, so tests should search
        // within an entry instead of comparing it with a bare file name.
        fileNames.append(QString::fromUtf8(disposition));
        LoopbackReply answer = LoopbackReply::json(201, reply);
        answer.drop = drops > 0 && drops--;
        return answer;
    }

    // Counts distinct accepted keys, so repeated and rejected uploads leave it unchanged.
    int count()
    {
        QMutexLocker locker(&mutex);
        return int(byKey.size());
    }

    // A reference completed as the service hands it to the receiving end (the asset path form).
    QJsonObject completed(QJsonObject reference)
    {
        QMutexLocker locker(&mutex);
        const QString asset = reference.value("asset_id").toString();
        // An unknown asset gives empty bytes, and with them the digest of empty input and a
        // byte_size of 0, not an error.
        const QByteArray bytes = bytesByAsset.value(asset);
        const QString url =
            originalPath(asset) + QStringLiteral("?version=") + reference.value("version_id").toString();
        reference.insert("original_url", url);
        reference.insert("sha256",
                         QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        reference.insert("byte_size", bytes.size());
        return reference;
    }
};

} // namespace orvane::test
