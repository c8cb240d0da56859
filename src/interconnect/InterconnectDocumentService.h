// Files moved between interconnected endpoints as verified, pinned cloud asset versions.
#pragma once

#include "cloud/client/CloudResponse.h"
#include "interconnect/InterconnectPreparedDocument.h"
#include "storage/ProjectLoadResult.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <functional>

namespace orvane {

class CloudClient;
class ProjectDocument;

// Stateless: every operation blocks, runs on a worker thread and reports expected failures in
// its CloudResponse instead of throwing.
class InterconnectDocumentService {
    Q_DECLARE_TR_FUNCTIONS(InterconnectDocumentService)
public:
    // The most external media files one live-sync state may carry: the sender refuses to prepare more,
    // the receiver refuses a state with more before it fetches anything.
    static constexpr qsizetype MaxMediaAssets = 64;

    // Called on the worker thread with the local file's name, a stage text and the byte counts.
    using Progress =
        std::function<void(const QString& fileName, const QString& stage, long long done, long long total)>;

    // Uploads `path` as a cloud asset for the account and session the caller captured and returns
    // the reference pinned to the created version ({"asset_id", "version_id", "component",
    // "purpose"}) as the body.
    static CloudResponse uploadReference(CloudClient& cloud, const QString& path, long long accountId,
                                         unsigned long long sessionGeneration, const QJsonObject& fields,
                                         const Progress& progress, const QString& spaceConnectionId);
    // Files of one run that were verified already, by path, with the size they were verified at.
    using VerifiedFiles = QHash<QString, long long>;

    // Downloads exactly the version a reference names to `targetPath`, kept only when its length and
    // SHA-256 match; an identical file already there is kept without a transfer. With `verified`, a
    // target verified earlier in the same run at the same size is not read again, and every target
    // verified or received here is added.
    // Why a reference cannot be downloaded as it is; empty when it can.
    static QString referenceProblem(CloudClient& cloud, const QJsonObject& reference);
    static CloudResponse downloadReference(CloudClient& cloud, const QJsonObject& reference, long long accountId,
                                           unsigned long long sessionGeneration, const QString& targetPath,
                                           const Progress& progress, VerifiedFiles* verified = nullptr);
    // Builds the live-sync document of `document` (the caller's private copy): the project JSON
    // without effects, each media file uploaded once (through `assetCache`) and named by a logical
    // path, and with `includeComposite` the whole project with its frames as an uploaded file,
    // reused while the timeline's frames are the ones last fingerprinted.
    static InterconnectPreparedDocument prepareDocument(ProjectDocument& document, CloudClient& cloud, qint64 accountId,
                                                        quint64 sessionGeneration, qint64 maxDocumentBytes,
                                                        QHash<QString, QJsonObject> assetCache,
                                                        const QString& projectFolder, bool includeComposite,
                                                        const QByteArray& previousFingerprint,
                                                        const QJsonObject& previousCompositeReference,
                                                        const Progress& progress, const QString& spaceConnectionId);
    // Rebuilds a received live-sync state as a complete project: each media file and the composite
    // file fetched (or found) in `receiveFolder` under its digest, assets pointed at them and the
    // composite's effects re-ordered to the received lamps. Blocks; failures are results without a
    // document, while an exception of the frame remapping leaves the function. `passing`, when
    // given, tells whether a failure may go away by itself (the network, a time-out, the service's
    // 408, 425, 429 or 5xx, the local receive folder) rather than lie in the state (unreadable,
    // too many assets, a reference that cannot be valid, media of other bytes).
    static ProjectLoadResult materializeDocument(const QJsonObject& state, CloudClient& cloud, qint64 accountId,
                                                 quint64 sessionGeneration, const QString& receiveFolder,
                                                 bool* passing = nullptr);
    // Uploads the whole project as "Orvane.vqx" with its media as separate pinned versions; the body
    // is the project file's reference with the media references under "dependencies".
    static CloudResponse uploadProjectPackage(ProjectDocument document, CloudClient& cloud, qint64 accountId,
                                              quint64 sessionGeneration, const QString& projectFolder,
                                              const Progress& progress, const QString& spaceConnectionId,
                                              QHash<QString, QJsonObject> assetCache);
    // Puts the media of a received package into the "media" folder beside `projectPath`, each
    // verified, never overwriting a different file; the received file itself stays.
    static CloudResponse openReceivedProject(const QString& projectPath, const QJsonObject& reference,
                                             CloudClient& cloud, qint64 accountId, quint64 sessionGeneration,
                                             const Progress& progress);
    // "." and the lower-case suffix of the file name when it is 1 to 12 ASCII letters or digits; else empty.
    static QString mediaFileSuffix(const QString& path);
    // SHA-256 over the ids, durations and storage identities of every frame; reads no colours.
    static QByteArray compositeFingerprint(const std::vector<EffectRecord>& effects);

    // True when `path` is a regular file (not a link) of `size` bytes whose lower-case SHA-256 is `digest`.
    static bool fileMatchesDigest(const QString& path, long long size, const QString& digest);
};

} // namespace orvane
