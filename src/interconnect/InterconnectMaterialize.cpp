// Turning a received live-sync state back into a complete project: media fetched into a
// content-addressed receive folder, effects taken from the composite file and re-ordered to the
// received lamp layout without copying a colour.
#include "cloud/client/CloudClient.h"
#include "interconnect/InterconnectDocumentService.h"
#include "model/ProjectDocument.h"
#include "storage/ProjectDocumentJson.h"
#include "storage/ProjectFileFrontEnd.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <algorithm>
#include <unordered_map>

namespace orvane {

namespace {

// Exactly 64 characters from 0-9 and a-f are required, so an upper-case digest is refused. Callers
// check this before they build a file name from the digest.
bool isLowerHexDigest(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-f0-9]{64}$"));
    return pattern.match(text).hasMatch();
}

// Logical media paths name a file inside the sender's "media" folder and nothing else.
bool isLogicalMediaPath(const QString& path)
{
    // The tests work on the text alone and touch no disk. Two dots in a row are refused wherever
    // they stand, so "media/a..b.png" fails as well as "media/../b.png"; the colon test rules out
    // drive letters.
    return path.startsWith(QLatin1String("media/")) && QDir::isRelativePath(path) &&
           !path.contains(QLatin1String("..")) && !path.contains(QLatin1Char('\\')) && !path.contains(QLatin1Char(':'));
}

// Top-level references in order, each followed by its direct dependencies; the later entry of an
// id wins.
QHash<QString, QJsonObject> indexReferences(const QJsonArray& references)
{
    QHash<QString, QJsonObject> index;
    const auto add = [&index](const QJsonObject& reference) {
        const QString id = reference.value(QStringLiteral("authoring_asset_id")).toString();
        // Inserting replaces an earlier entry of the same id. With top-level A, its dependency B
        // and then a top-level B, the last B is kept. References without an id are left out and
        // can't be looked up later.
        if (!id.isEmpty())
            index.insert(id, reference);
    };
    for (const QJsonValue& value : references) {
        const QJsonObject reference = value.toObject();
        add(reference);
        // Only one level is followed: a dependency's own "dependencies" are not read.
        for (const QJsonValue& dependency : reference.value(QStringLiteral("dependencies")).toArray())
            add(dependency.toObject());
    }
    return index;
}

// Carries only the message. It leaves the caller's passing flag alone, so a refusal that may pass
// has to set the flag first.
ProjectLoadResult refused(const QString& text)
{
    return ProjectLoadResult::failure(text);
}

// A failed transfer of a valid reference: what the network, a time-out or a busy service did
// (status 0 is a transfer that got no whole answer, unless the program refused it itself) may not
// happen on the next try.
bool isPassingStatus(int status)
{
    // A 503 or 429 may pass, while a 403 or 404 counts as lasting.
    return status == 0 || status == 408 || status == 425 || status == 429 || status >= 500;
}

} // namespace

// Works on a local document and hands it out only after the last check, so a failure at any step
// returns no half-converted project. Files already received stay in the folder. When the result is
// a failure, `passing` tells whether the same call may succeed later.
ProjectLoadResult InterconnectDocumentService::materializeDocument(const QJsonObject& state, CloudClient& cloud,
                                                                   qint64 accountId, quint64 sessionGeneration,
                                                                   const QString& receiveFolder, bool* passing)
{
    bool ignored = false;
    // `passing` may be null; the flag then goes to a local that nobody reads. It starts as false,
    // so refusals of the received data itself count as lasting.
    bool& transient = passing ? *passing : ignored;
    transient = false;
    // Downloads one valid reference; a failed transfer says whether it may pass.
    const auto fetch = [&](const QJsonObject& reference, const QString& target, VerifiedFiles* verified) {
        // A reference with a problem is refused before any transfer starts.
        if (const QString problem = referenceProblem(cloud, reference); !problem.isEmpty()) {
            transient = false;
            return localRefusal(problem);
        }
        CloudResponse download =
            downloadReference(cloud, reference, accountId, sessionGeneration, target, {}, verified);
        // What this program refuses itself stays refused however often it is asked.
        transient = !download.ok() && !download.refusedHere && isPassingStatus(download.status);
        return download;
    };
    const QJsonObject project =
        state.value(QStringLiteral("document")).toObject().value(QStringLiteral("project")).toObject();
    ProjectLoadResult read = tryProjectDocumentFromJson(project);
    if (!read.document)
        return read;
    // Only the document is moved out; the warnings left in `read` go into the final result.
    ProjectDocument document = std::move(*read.document);

    // A relative folder would be just as wrong on the next try, so the flag stays false. A folder
    // that can't be created may work later, so that case sets it.
    if (!QDir::isAbsolutePath(receiveFolder))
        return refused(tr("无法创建素材缓存。"));
    if (!QDir().mkpath(receiveFolder)) {
        transient = true;
        return refused(tr("无法创建素材缓存。"));
    }
    const QDir folder(receiveFolder);

    const QJsonArray references = state.value(QStringLiteral("references")).toArray();
    const QHash<QString, QJsonObject> index = indexReferences(references);
    // Several assets may name one file; it is read through SHA-256 once per run.
    VerifiedFiles verified;

    if (document.animationAuthoring && !document.animationAuthoring->assets.empty()) {
        const auto& assets = document.animationAuthoring->assets;
        // Only assets with a path count towards the limit, and the count comes before the first
        // download, so a project over the limit costs no media transfer.
        const auto media = std::count_if(assets.begin(), assets.end(),
                                         [](const AnimationAsset& asset) { return !asset.path.empty(); });
        if (media > MaxMediaAssets)
            return refused(tr("实时同步最多支持 64 个外部素材，请传送完整作品。"));
        AnimationAuthoring& authoring = document.mutableAnimationAuthoring();
        for (AnimationAsset& asset : authoring.assets) {
            // An asset without a path has no file to fetch and stays as received.
            if (asset.path.empty())
                continue;
            const QString path = QString::fromStdString(asset.path);
            const auto found = index.constFind(QString::fromStdString(asset.id));
            if (!isLogicalMediaPath(path) || found == index.constEnd())
                return refused(tr("动画素材引用缺失或路径无效，未完成同步。"));
            const QJsonObject& reference = *found;
            const QString digest = reference.value(QStringLiteral("sha256")).toString();
            if (!isLowerHexDigest(digest))
                return refused(tr("素材摘要无效。"));
            // The name comes from the content, not from the sender's file name: two assets with
            // the same digest and suffix share one target.
            const QString target = folder.filePath(digest + mediaFileSuffix(path));
            const CloudResponse download = fetch(reference, target, &verified);
            if (!download.ok())
                return refused(download.error.isEmpty() ? tr("文件版本或下载权限无效，未接收文件。") : download.error);
            const QJsonValue sizeValue = reference.value(QStringLiteral("byte_size"));
            // A missing or non-numeric size becomes -1, which no file size equals, so the asset is
            // refused below.
            const qint64 expectedSize = sizeValue.isDouble() ? sizeValue.toInteger(-1) : -1;
            // Created after the download, because QFileInfo may cache what it reads about a file.
            const QFileInfo file(target);
            const QDateTime modified = file.lastModified();
            if (!file.isFile() || file.isSymLink() || !file.isReadable() || file.size() != expectedSize ||
                !modified.isValid())
                return refused(tr("已接收素材无法读取或大小不符，未完成同步。"));
            // The sender's logical path gives way to the local absolute one. Size and time are
            // taken from the local file too, so the three describe the same file.
            asset.path = file.absoluteFilePath().toStdString();
            asset.sourceBytes = file.size();
            asset.sourceModifiedMs = modified.toMSecsSinceEpoch();
        }
    }

    QJsonObject composite;
    // The first top-level "sampled" reference wins, unlike the id index, and dependencies are not
    // searched.
    for (const QJsonValue& value : references) {
        const QJsonObject reference = value.toObject();
        if (reference.value(QStringLiteral("component")).toString() == QLatin1String("sampled")) {
            composite = reference;
            break;
        }
    }
    // Without a composite the effects stay as the project JSON gave them, and no lamp matching
    // takes place.
    if (!composite.isEmpty()) {
        const QString digest = composite.value(QStringLiteral("sha256")).toString();
        if (!isLowerHexDigest(digest))
            return refused(tr("综合作品摘要无效。"));
        const QString target = folder.filePath(digest + QStringLiteral(".vqx"));
        const CloudResponse download = fetch(composite, target, &verified);
        if (!download.ok())
            return refused(download.error.isEmpty() ? tr("文件版本或下载权限无效，未接收文件。") : download.error);
        ProjectLoadResult loaded = ProjectFileFrontEnd().loadProjectFile(target);
        if (!loaded.document) {
            loaded.document.reset();
            return loaded;
        }
        const ProjectDocument& source = *loaded.document;

        // Slots count every lamp of the composite, line by line in wiring order.
        std::unordered_map<std::uint64_t, std::int64_t> slotOf;
        std::int64_t slot = 0;
        if (source.graphs) {
            for (const LightGraph& line : *source.graphs) {
                for (const LightPoint& lamp : line.points) {
                    if (lamp.lampId != 0)
                        slotOf[lamp.lampId] = slot;
                    // Lamps with id 0 get no entry but still use up a slot, which keeps later
                    // numbers aligned. Composite ids 7, 0, 9 give 7 -> 0 and 9 -> 2; a received
                    // layout of 9, 7 then yields the table {2, 0}.
                    ++slot;
                }
            }
        }
        auto slots = std::make_shared<std::vector<std::int64_t>>();
        const QString mismatch = tr("综合帧与最新布灯不匹配，请重新采集。");
        if (document.graphs) {
            for (const LightGraph& line : *document.graphs) {
                for (const LightPoint& lamp : line.points) {
                    // Every received lamp needs a counterpart: id 0, an unknown id or a composite
                    // without lamps refuses the whole project. Composite lamps that the received
                    // layout lacks are simply not listed in the table.
                    const auto found = slot == 0 || lamp.lampId == 0 ? slotOf.end() : slotOf.find(lamp.lampId);
                    if (found == slotOf.end())
                        return refused(mismatch);
                    slots->push_back(found->second);
                }
            }
        }
        // One constant table serves all frames of all effects.
        const std::shared_ptr<const std::vector<std::int64_t>> shared = std::move(slots);
        document.effects = source.effects;
        for (EffectRecord& effect : document.effects) {
            for (AnimationFrame& frame : effect.frames)
                frame.colors = frame.colors.remapSlots(shared);
        }
        // Checked after the effects were replaced, since they come from another file than the rest
        // of the document. Only the first error is reported.
        const std::vector<std::string> errors = document.validate();
        if (!errors.empty())
            return refused(QString::fromStdString(errors.front()));
    }

    // The transfers take time, and the account or session may change meanwhile. Checking last
    // keeps material fetched for one account from being returned under another.
    if (accountId < 1 || cloud.currentAccountId() != accountId || cloud.sessionSerial() != sessionGeneration)
        return refused(tr("账号已改变，同步已取消。"));

    ProjectLoadResult result;
    // These are the warnings from reading the project JSON; those from loading the composite are
    // not passed on.
    result.warnings = std::move(read.warnings);
    result.document = std::move(document);
    return result;
}

} // namespace orvane
