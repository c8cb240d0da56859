// The content side of the workspace double: pinned version files with their faults, version lists,
// previews, frame pages, rating, contribution, file types, upload boards and the multipart upload.
// Tests fill the store and read its log; everything is guarded by the store's mutex.
#pragma once

#include "cloud/client/CloudClient.h"
#include "support/LoopbackHttpServer.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <functional>
#include <memory>

namespace orvane::testing {

// Plays the asset service for tests out of plain data. A test fills this store,
// installWorkspaceContentRoutes() hooks handlers to a loopback server, and each handler locks the
// mutex, takes its answer from the store and in some cases logs the request for the test to check.
// The handlers share ownership of the store, so it lives as long as they do. A posted rating also
// changes the stored one, so a later read shows the new score. WorkspaceContentDouble bundles
// server, store and client, and its start() and stop() keep the order in which they depend on each
// other.
struct WorkspaceContentStore {
    // How a stored version file is served.
    enum class FileFault { None, OtherBytes, CutInHalf, MoreThanAnnounced, NotFound };

    // Handlers hold this for their whole answer, including the call to framePage. QMutex is not
    // recursive, so a framePage callback that locks it again deadlocks.
    QMutex mutex;
    // "<asset id>/<original|package>/<version id>" -> bytes.
    QHash<QString, QByteArray> files;
    // Uses the same keys as files. A key without an entry reads as None, because that is the
    // enumerator with value 0; it has to stay first.
    QHash<QString, FileFault> fileFaults;
    QHash<QString, QJsonArray> versions; // asset id -> version records, served two a page
    QHash<QString, QByteArray> previews; // asset id -> preview bytes
    // Frame pages: (pattern, page) -> reply; the default answer when unset is a 404.
    std::function<LoopbackReply(int pattern, int page, const QString& version)> framePage;
    bool holdFramePages = false; // page answers wait for release
    QList<QPair<int, int>> framePageLog;
    QJsonObject rating{{"average", 4.25}, {"count", 8}, {"my_score", QJsonValue()}, {"can_rate", true}};
    // Stalls reads of the rating; posts are answered at once.
    bool holdRating = false;
    QList<QJsonObject> ratingPosts;
    QList<QJsonObject> contributions;
    QJsonArray fileTypes;
    QJsonArray uploadBoards;
    int uploadStatus = 201;
    // Each multipart upload: the form fields by name, the file part's SHA-256 and the key header.
    struct Upload {
        QHash<QString, QString> fields;
        // Lowercase hex text, not the raw 32 bytes, so that it compares directly with the sha256
        // form field.
        QByteArray fileSha256;
        QByteArray idempotencyKey;
        QString fileName;
    };
    QList<Upload> uploads;
    QJsonObject account{{"id", 42}, {"username", "ada"}, {"can_upload", true}};

    static QString fileKey(const QString& asset, const QString& kind, const QString& version)
    {
        return asset + QLatin1Char('/') + kind + QLatin1Char('/') + version;
    }
};

namespace detail {

inline LoopbackReply notFound()
{
    return LoopbackReply::json(404, QJsonObject{{"detail", QStringLiteral("not found")}});
}

// Does not lock: the caller must already hold the store's mutex. A key that is not in files gives
// a 404 whatever fault is set for it.
inline LoopbackReply versionFile(WorkspaceContentStore& store, const QString& key)
{
    if (!store.files.contains(key) || store.fileFaults.value(key) == WorkspaceContentStore::FileFault::NotFound)
        return notFound();
    QByteArray bytes = store.files.value(key);
    LoopbackReply reply = LoopbackReply::raw(200, bytes, "application/octet-stream");
    switch (store.fileFaults.value(key)) {
    case WorkspaceContentStore::FileFault::OtherBytes:
        // XOR with a nonzero value is certain to change the byte while the length stays the same,
        // so a size check passes and a content check does not. The write detaches this copy; the
        // stored file keeps its bytes.
        bytes[0] = char(bytes[0] ^ 0x5a);
        reply.body = bytes;
        break;
    case WorkspaceContentStore::FileFault::CutInHalf:
        // The body stays whole and just the number of bytes to send is halved, rounded down: a
        // 5-byte file sends 2.
        reply.sendBytes = bytes.size() / 2;
        break;
    case WorkspaceContentStore::FileFault::MoreThanAnnounced:
        // The content length counts the 16 extra bytes too, so the HTTP message is consistent: a
        // 100-byte file arrives as 116, which shows only against a size the client knows from
        // elsewhere.
        reply.body = bytes + QByteArray(16, 'x');
        reply.contentLength = bytes.size() + 16;
        break;
    default:
        break;
    }
    return reply;
}

} // namespace detail

// `account`: also answer "/api/v1/auth/me/" from the store (tests without a double of their own).
inline void installWorkspaceContentRoutes(LoopbackHttpServer& server,
                                          const std::shared_ptr<WorkspaceContentStore>& store, bool account = true)
{
    server.handlePrefix("GET", QStringLiteral("/api/v1/assets/"), [store](const LoopbackRequest& request) {
        // Empty parts are skipped, so "/api/v1/assets/X/rating/" splits into api, v1, assets, X
        // and rating: five parts, with the asset id at 3 and the resource at 4.
        const QStringList parts = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        QMutexLocker lock(&store->mutex);
        if (parts.size() < 5)
            return detail::notFound();
        const QString asset = parts.at(3);
        // Has to come before the general files branch, which would take "preview" for a file kind.
        if (parts.size() == 6 && parts.at(4) == QLatin1String("files") && parts.at(5) == QLatin1String("preview"))
            return store->previews.contains(asset)
                       ? LoopbackReply::raw(200, store->previews.value(asset), "application/octet-stream")
                       : detail::notFound();
        if (parts.size() == 6 && parts.at(4) == QLatin1String("files"))
            return detail::versionFile(
                *store, WorkspaceContentStore::fileKey(asset, parts.at(5), request.queryItem("version")));
        if (parts.size() == 5 && parts.at(4) == QLatin1String("versions")) {
            const QJsonArray all = store->versions.value(asset);
            const int page = std::max(1, request.queryItem(QStringLiteral("page")).toInt());
            QJsonArray results;
            // With 3 records, page 2 covers index 2 alone, as min(3, 4) is 3; then 4 < 3 is false,
            // so next is null. A page past the end gives an empty list.
            for (int i = (page - 1) * 2; i < std::min<int>(all.size(), page * 2); ++i)
                results.append(all.at(i));
            const bool more = page * 2 < all.size();
            return LoopbackReply::json(200,
                                       QJsonObject{{"count", all.size()},
                                                   {"next", more ? QJsonValue(QStringLiteral("more")) : QJsonValue()},
                                                   {"results", results}});
        }
        if (parts.size() == 5 && parts.at(4) == QLatin1String("frames")) {
            const int pattern = request.queryItem(QStringLiteral("pattern")).toInt();
            const int page = request.queryItem(QStringLiteral("page")).toInt();
            store->framePageLog.append({pattern, page});
            LoopbackReply reply =
                store->framePage ? store->framePage(pattern, page, request.queryItem(QStringLiteral("preview_version")))
                                 : detail::notFound();
            reply.stall = store->holdFramePages;
            return reply;
        }
        if (parts.size() == 5 && parts.at(4) == QLatin1String("rating")) {
            // The body is built now, so a held answer carries the rating as it was when the
            // request came in.
            LoopbackReply reply = LoopbackReply::json(200, store->rating);
            reply.stall = store->holdRating;
            return reply;
        }
        return detail::notFound();
    });
    server.handlePrefix("POST", QStringLiteral("/api/v1/assets/"), [store](const LoopbackRequest& request) {
        const QStringList parts = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        QMutexLocker lock(&store->mutex);
        if (parts.size() == 5 && parts.at(4) == QLatin1String("rating")) {
            store->ratingPosts << request.json();
            // Average and count stay as the test set them; a new score changes my_score alone.
            store->rating.insert(QStringLiteral("my_score"), request.json().value(QLatin1String("score")));
            return LoopbackReply::json(200, store->rating);
        }
        if (parts.size() == 5 && parts.at(4) == QLatin1String("contribute")) {
            store->contributions << request.json();
            return LoopbackReply::json(201, QJsonObject{{"state", QStringLiteral("pending")}});
        }
        return detail::notFound();
    });
    server.handle("POST", QStringLiteral("/api/v1/assets/"), [store](const LoopbackRequest& request) {
        QMutexLocker lock(&store->mutex);
        WorkspaceContentStore::Upload upload;
        upload.idempotencyKey = request.header("Idempotency-Key");
        for (const LoopbackPart& part : request.parts()) {
            const QByteArray disposition = part.header("Content-Disposition");
            // Skips the 6 characters of name=" and reads up to the next quote: in form-data;
            // name="title" the match is at 11, so the value is the 5 characters from 17. The same
            // text ends filename=", so name has to come first in the header.
            const int start = disposition.indexOf("name=\"") + 6;
            const QString name = QString::fromUtf8(disposition.mid(start, disposition.indexOf('"', start) - start));
            if (name == QLatin1String("file")) {
                upload.fileSha256 = QCryptographicHash::hash(part.body, QCryptographicHash::Sha256).toHex();
                const int fileStart = disposition.indexOf("filename=\"") + 10;
                upload.fileName =
                    QString::fromUtf8(disposition.mid(fileStart, disposition.indexOf('"', fileStart) - fileStart));
            } else {
                upload.fields.insert(name, QString::fromUtf8(part.body));
            }
        }
        // Logged before the checks, so that refused uploads and their idempotency keys can be
        // inspected too.
        store->uploads << upload;
        if (store->uploadStatus != 201)
            return LoopbackReply::json(store->uploadStatus, QJsonObject{{"detail", QStringLiteral("too large")}});
        // toHex() gives lowercase, so a digest sent in uppercase counts as a mismatch too.
        if (upload.fields.value(QStringLiteral("sha256")).toLatin1() != upload.fileSha256)
            return LoopbackReply::json(400, QJsonObject{{"detail", QStringLiteral("digest mismatch")}});
        return LoopbackReply::json(201, QJsonObject{{"id", QStringLiteral("7d1f0c2a-3b4e-4f5a-9b6c-1d2e3f4a5b6c")}});
    });
    server.handle("GET", QStringLiteral("/api/v1/file-types/"), [store](const LoopbackRequest&) {
        QMutexLocker lock(&store->mutex);
        return LoopbackReply::json(200, QJsonObject{{"results", store->fileTypes}});
    });
    server.handle("GET", QStringLiteral("/api/v1/resource-categories/"), [store](const LoopbackRequest& request) {
        QMutexLocker lock(&store->mutex);
        const bool upload = request.queryItem(QStringLiteral("permission")) == QLatin1String("upload");
        return LoopbackReply::json(200, QJsonObject{{"results", upload ? store->uploadBoards : QJsonArray()}});
    });
    if (account)
        server.handle("GET", QStringLiteral("/api/v1/auth/me/"), [store](const LoopbackRequest&) {
            QMutexLocker lock(&store->mutex);
            return LoopbackReply::json(200, store->account);
        });
}

// The double with the content routes and a client of its own, for tests of the dialogs that talk to
// the service without the workspace window.
struct WorkspaceContentDouble {
    // Members are destroyed in reverse order, so the client goes before the server even when
    // stop() was not called.
    std::unique_ptr<LoopbackHttpServer> server;
    std::shared_ptr<WorkspaceContentStore> store;
    std::unique_ptr<CloudClient> client;

    // `beforeRoutes` runs first (a sign-in through routes of its own).
    void start(const std::function<void(CloudClient&, LoopbackHttpServer&)>& beforeRoutes = {})
    {
        server = std::make_unique<LoopbackHttpServer>();
        store = std::make_shared<WorkspaceContentStore>();
        client = std::make_unique<CloudClient>(server->baseUrl(), nullptr);
        if (beforeRoutes)
            beforeRoutes(*client, *server);
        installWorkspaceContentRoutes(*server, store);
    }

    // Held answers go out first: the client's last requests may still wait on them.
    void stop()
    {
        // The check lets stop() run without a start() or twice in a row. The store is kept, so its
        // log can still be read afterwards.
        if (server)
            server->releaseStalls();
        client.reset();
        server.reset();
    }
};

} // namespace orvane::testing
