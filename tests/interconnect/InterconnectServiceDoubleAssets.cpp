// The interconnect service double: the asset store, its uploads, both download paths and the
// references the relay completes from it.
#include "InterconnectServiceDouble.h"
#include "InterconnectServiceDoubleSupport.h"

#include <QJsonArray>
#include <utility>

namespace orvane::test {

using namespace servicedouble;
using testing::LoopbackPart;

// Scans the store for the id and gives nullptr when it is unknown, so callers test the pointer
// before they read the version or the owner. The result points into m_assets itself: don't hold it
// across a change to that container.
const InterconnectServiceDouble::Asset* InterconnectServiceDouble::findAsset(const QString& assetId) const
{
    for (const Asset& asset : m_assets) {
        if (asset.id == assetId)
            return &asset;
    }
    return nullptr;
}

// A reference as the service relays it to the other end: what the store knows of the version,
// and the download path only the connection's two accounts may use.
QJsonObject InterconnectServiceDouble::completed(QJsonObject reference, const QString& connectionId) const
{
    const Asset* asset = findAsset(str(reference, "asset_id"));
    // The version must match as well as the id. A reference to an unknown asset or to another
    // version passes through with the fields its sender wrote and gains no download path.
    if (asset && asset->versionId == str(reference, "version_id")) {
        reference.insert(QStringLiteral("sha256"), sha256(asset->bytes));
        reference.insert(QStringLiteral("byte_size"), asset->bytes.size());
        reference.insert(QStringLiteral("original_url"), referencePath(connectionId, asset->id, asset->versionId));
        reference.insert(QStringLiteral("connection_id"), connectionId);
        reference.insert(QStringLiteral("original_name"), asset->fileName);
    }
    // Dependencies are references too, so the same completion runs on them, however deep they
    // nest. The contains test keeps a reference without this key from gaining an empty array.
    if (reference.contains(QStringLiteral("dependencies"))) {
        QJsonArray dependencies;
        for (const QJsonValue& value : reference.value(QStringLiteral("dependencies")).toArray())
            dependencies.append(completed(value.toObject(), connectionId));
        reference.insert(QStringLiteral("dependencies"), dependencies);
    }
    return reference;
}

// ---- asset store ---------------------------------------------------------------------------

InterconnectServiceDouble::LoopbackReply InterconnectServiceDouble::upload(const LoopbackRequest& request)
{
    const qint64 account = accountOfToken(request);
    if (!m_accounts.value(account).canUpload)
        return detail(403, QStringLiteral("uploads not permitted"));
    UploadFault fault{};
    bool faulty = false;
    // An upload that gets past the permission check uses up one queued fault, even when a check
    // further down then refuses it.
    if (!m_uploadFaults.isEmpty()) {
        fault = m_uploadFaults.takeFirst();
        faulty = true;
    }
    const QByteArray key = request.header("Idempotency-Key");
    // A repeated Idempotency-Key from the same account finds the asset of the earlier upload. The
    // digest, size and connection checks are then skipped, nothing new is stored, and the reply is
    // built from the ids given before. An empty key matches nothing.
    const Asset* known = nullptr;
    for (const Asset& asset : std::as_const(m_assets)) {
        if (!key.isEmpty() && asset.key == key && asset.account == account)
            known = &asset;
    }
    Asset stored;
    if (known) {
        stored = *known;
    } else {
        QByteArray digest;
        for (const LoopbackPart& part : request.parts()) {
            const QByteArray disposition = part.header("Content-Disposition");
            if (disposition.contains("name=\"sha256\"")) {
                digest = part.body;
            } else if (disposition.contains("name=\"interconnect_connection_id\"")) {
                stored.connectionId = QString::fromUtf8(part.body);
            } else if (disposition.contains("name=\"file\"")) {
                stored.bytes = part.body;
                // The 10 is the length of filename=" with its opening quote. In form-data;
                // name="file"; filename="a.vqx" the match is at 24, the name starts at 34, the
                // closing quote is at 39, and 39 - 24 - 10 gives the 5 characters of a.vqx.
                const qsizetype at = disposition.indexOf("filename=\"");
                if (at >= 0)
                    stored.fileName =
                        QString::fromUtf8(disposition.mid(at + 10, disposition.indexOf('"', at + 10) - at - 10));
            }
        }
        // The digest sent by the client is compared as text with that of the received bytes. This
        // check and the two after it come before the append to m_assets, so a refused upload
        // leaves no asset behind.
        if (sha256(stored.bytes).toLatin1() != digest)
            return detail(400, QStringLiteral("digest mismatch"));
        if (stored.bytes.size() > m_accounts.value(account).maxUploadBytes)
            return detail(413, QStringLiteral("file too large"));
        // The connection is optional, but once named it must have the uploading account at one of
        // its ends.
        if (!stored.connectionId.isEmpty() && !accountIsEnd(m_connections.value(stored.connectionId), account))
            return detail(403, QStringLiteral("not a connection of this account"));
        stored.id = newId();
        stored.versionId = newId();
        stored.account = account;
        stored.key = key;
        m_assets << stored;
    }
    QJsonObject reply{{QStringLiteral("id"), stored.id},
                      {QStringLiteral("kind"), stored.fileName.endsWith(QLatin1String(".vqx"))
                                                   ? QStringLiteral("project")
                                                   : QStringLiteral("media")},
                      {QStringLiteral("current_version"), QJsonObject{{QStringLiteral("id"), stored.versionId}}}};
    Reply answer;
    if (faulty) {
        switch (fault) {
        case UploadFault::NoCurrentVersion:
            reply.remove(QStringLiteral("current_version"));
            break;
        case UploadFault::UpperCaseIds:
            // The upper case goes into the reply alone. The store keeps the ids as they were made,
            // and findAsset compares them exactly.
            reply.insert(QStringLiteral("id"), stored.id.toUpper());
            reply.insert(QStringLiteral("current_version"),
                         QJsonObject{{QStringLiteral("id"), stored.versionId.toUpper()}});
            break;
        case UploadFault::KindProject:
            reply.insert(QStringLiteral("kind"), QStringLiteral("project"));
            break;
        case UploadFault::ProcessThenDrop:
            answer.drop = true;
            break;
        }
    }
    // The asset is already stored here, so the fault loses the answer and not the upload. With a
    // key, the loss is recorded in m_lost under that key and this reply is not marked; without one
    // there is nothing to record it under, so the reply itself is marked as dropped.
    if (answer.drop)
        m_lost = {"key:" + key, kLostAnswers};
    Reply created = Reply::json(201, reply);
    created.drop = answer.drop && key.isEmpty();
    return created;
}

// Serves the stored bytes over two paths with different rights: the asset path for the owner
// alone, the reference path for the accounts of both ends. Both branches return early on failure,
// so asset is not null once they are passed.
InterconnectServiceDouble::LoopbackReply InterconnectServiceDouble::download(const LoopbackRequest& request)
{
    const qint64 account = accountOfToken(request);
    const QStringList parts = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const Asset* asset = nullptr;
    if (request.path.startsWith(kAssets)) {
        // /api/v1/assets/<id>/files/original/?version=<version>: the owner's own path.
        asset = findAsset(parts.value(3));
        // The version may be left out; when given, it must be the stored one.
        const QString version = request.queryItem(QStringLiteral("version"));
        if (parts.size() != 6 || parts.value(4) != QLatin1String("files") ||
            parts.value(5) != QLatin1String("original") || !asset || asset->account != account ||
            (!version.isEmpty() && version != asset->versionId))
            return detail(404, QStringLiteral("no such asset"));
    } else {
        // /api/v1/interop/connections/<c>/references/<asset>/<version>/original/: either end's
        // account, for a file one of the two ends uploaded.
        const QJsonObject connection = m_connections.value(parts.value(4));
        if (parts.size() != 9 || parts.value(3) != QLatin1String("connections") || connection.isEmpty())
            return detail(404, QStringLiteral("no such connection"));
        if (!accountIsEnd(connection, account))
            return detail(403, QStringLiteral("not an end of this connection"));
        asset = findAsset(parts.value(6));
        // The uploader must be an end of this connection as well, so knowing an asset id does not
        // open a third account's file through it.
        if (!asset || asset->versionId != parts.value(7) || !accountIsEnd(connection, asset->account))
            return detail(404, QStringLiteral("no such reference"));
    }
    Reply reply = Reply::raw(200, asset->bytes, "application/octet-stream");
    // A fault is taken from the queue only after the access checks, so a 403 or 404 leaves it for
    // the next download that is allowed.
    if (!m_downloadFaults.isEmpty()) {
        switch (m_downloadFaults.takeFirst()) {
        case DownloadFault::ServerError:
            return detail(503, QStringLiteral("service unavailable"));
        case DownloadFault::Cut:
            // Integer division: for a 5-byte asset sendBytes becomes 2, while the body stays
            // whole.
            reply.sendBytes = asset->bytes.size() / 2;
            break;
        case DownloadFault::WrongBytes:
            // XOR with a value other than zero is sure to change the middle byte and keeps the
            // length, so the size still fits while the digest does not. An empty body has no byte
            // to change.
            if (!reply.body.isEmpty())
                reply.body[reply.body.size() / 2] = char(reply.body.at(reply.body.size() / 2) ^ 0x5a);
            break;
        case DownloadFault::Stall:
            reply.stall = true;
            break;
        }
    }
    return reply;
}

} // namespace orvane::test
