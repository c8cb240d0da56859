// Rebuilding a received live-sync state: media fetched under their digests into the receive folder,
// the composite file's effects re-ordered to the received lamps, and every refusal.
#include "../cloud/client/CloudTestFixtures.h"
#include "AssetStore.h"
#include "cloud/client/CloudClient.h"
#include "interconnect/InterconnectDocumentService.h"
#include "model/MappedSource.h"
#include "model/ProjectDocument.h"
#include "storage/FrameFileStore.h"
#include "storage/ProjectDocumentJson.h"
#include "storage/ProjectFileFrontEnd.h"
#include "support/DocumentBuilders.h"
#include "support/LoopbackHttpServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

const QString kMediaAsset = QStringLiteral("11111111-2222-4333-8444-555555555501");
const QString kMediaVersion = QStringLiteral("11111111-2222-4333-8444-555555555502");
const QString kCompositeAsset = QStringLiteral("11111111-2222-4333-8444-555555555503");
const QString kCompositeVersion = QStringLiteral("11111111-2222-4333-8444-555555555504");
const QString kAuthoringId = QStringLiteral("21111111-2222-4333-8444-555555555501");
const QByteArray kMediaBytes = QByteArrayLiteral("a small generated clip for the receiving end");

QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString originalPath(const QString& asset)
{
    return QStringLiteral("/api/v1/assets/%1/files/original/").arg(asset);
}

// A reference as the relay hands it on: pinned, with its digest, size and download address.
QJsonObject relayed(const QString& asset, const QString& version, const QByteArray& bytes, const QString& component)
{
    return {{"asset_id", asset},
            {"version_id", version},
            {"component", component},
            {"purpose", "open"},
            {"original_url", QString(originalPath(asset) + QStringLiteral("?version=") + version)},
            {"sha256", sha256Hex(bytes)},
            {"byte_size", bytes.size()}};
}

Color shade(std::uint8_t value)
{
    return Color{value, std::uint8_t(255 - value), 7, 255, 0};
}

// Two lines of four lamps, lamp ids 1..8; lamp id n has the colour shade(10 * n + frame).
ProjectDocument compositeDocument()
{
    ProjectDocument document = documentWithLines({numberedLine(1, 4, 1), numberedLine(2, 4, 5)});
    EffectRecord effect;
    effect.id = 1;
    effect.name = "wave";
    for (std::uint64_t f = 0; f < 3; ++f) {
        std::vector<Color> colors;
        for (std::uint64_t lampId = 1; lampId <= 8; ++lampId)
            colors.push_back(shade(std::uint8_t(10 * lampId + f)));
        effect.frames.push_back(frameOf(colors, 40 + std::uint32_t(f), 100 + f));
    }
    document.effects.push_back(effect);
    return document;
}

} // namespace

class TestInterconnectMaterialize : public QObject {
    Q_OBJECT
    std::unique_ptr<LoopbackHttpServer> server;
    std::shared_ptr<CloudClient> client;
    std::unique_ptr<QTemporaryDir> folder;
    QByteArray compositeBytes;

    qint64 account() const { return client->currentAccountId(); }
    quint64 serial() const { return client->sessionSerial(); }
    QString receiveFolder() const { return folder->filePath(QStringLiteral("receive/42")); }

    void serveMedia(const QByteArray& bytes = kMediaBytes)
    {
        server->route("GET", originalPath(kMediaAsset), LoopbackReply::raw(200, bytes, "application/octet-stream"));
    }

    // The composite of compositeDocument() as a container file, served at its asset's address.
    void serveComposite()
    {
        const QString path = folder->filePath(QStringLiteral("composite.vqx"));
        const ProjectSaveResult saved = ProjectFileFrontEnd().saveProjectFile(path, compositeDocument(), {}, {});
        QVERIFY2(saved.ok, qPrintable(saved.error));
        compositeBytes = readAll(path);
        QVERIFY(!compositeBytes.isEmpty());
        server->route("GET", originalPath(kCompositeAsset),
                      LoopbackReply::raw(200, compositeBytes, "application/octet-stream"));
    }

    static QJsonObject stateOf(const ProjectDocument& document, const QJsonArray& references)
    {
        return {{"revision", 1},
                {"document", QJsonObject{{"project", projectDocumentToJson(document, false)}}},
                {"references", references}};
    }

    // A received document of the given lines with one video asset at `mediaPath` (none when empty).
    static ProjectDocument receivedDocument(std::vector<LightGraph> lines, const QString& mediaPath)
    {
        ProjectDocument document = documentWithLines(std::move(lines));
        if (!mediaPath.isEmpty()) {
            AnimationAsset asset;
            asset.id = kAuthoringId.toStdString();
            asset.name = "clip";
            asset.path = mediaPath.toStdString();
            asset.width = 320;
            asset.height = 240;
            document.mutableAnimationAuthoring().assets.push_back(asset);
        }
        return document;
    }

    QJsonObject mediaReference(const QByteArray& bytes = kMediaBytes) const
    {
        QJsonObject reference = relayed(kMediaAsset, kMediaVersion, bytes, "material");
        reference.insert("authoring_asset_id", kAuthoringId);
        return reference;
    }

    QJsonObject compositeReference() const
    {
        return relayed(kCompositeAsset, kCompositeVersion, compositeBytes, "sampled");
    }

    int downloads() const
    {
        return server->requestCount("GET", originalPath(kMediaAsset)) +
               server->requestCount("GET", originalPath(kCompositeAsset));
    }

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<LoopbackHttpServer>();
        client = std::make_shared<CloudClient>(server->baseUrl(), nullptr);
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
        QVERIFY(signInUploader(*server, *client));
    }

    void cleanup()
    {
        client.reset();
        server.reset();
        folder.reset();
    }

    void plainProjectLoadsWithoutDownload()
    {
        const QJsonObject state = stateOf(receivedDocument({numberedLine(1, 3)}, {}), {});
        const ProjectLoadResult result =
            InterconnectDocumentService::materializeDocument(state, *client, account(), serial(), receiveFolder());
        QVERIFY2(result.document, qPrintable(result.error));
        QVERIFY(result.error.isEmpty());
        QCOMPARE(result.document->pointCount(), 3u);
        QVERIFY(result.document->effects.empty());
        QVERIFY(server->requests().isEmpty());
        QVERIFY(QFileInfo(receiveFolder()).isDir());
    }

    void mediaLandsUnderItsDigestAndIsReused()
    {
        serveMedia();
        const QJsonObject state =
            stateOf(receivedDocument({numberedLine(1, 2)}, "media/" + kAuthoringId + ".mp4"), {mediaReference()});
        const ProjectLoadResult first =
            InterconnectDocumentService::materializeDocument(state, *client, account(), serial(), receiveFolder());
        QVERIFY2(first.document, qPrintable(first.error));
        const QString target = QDir(receiveFolder()).filePath(sha256Hex(kMediaBytes) + ".mp4");
        QCOMPARE(readAll(target), kMediaBytes);
        const AnimationAsset& asset = first.document->animationAuthoring->assets.front();
        QCOMPARE(QString::fromStdString(asset.path), QFileInfo(target).absoluteFilePath());
        QCOMPARE(asset.sourceBytes, kMediaBytes.size());
        QCOMPARE(asset.sourceModifiedMs, QFileInfo(target).lastModified().toMSecsSinceEpoch());
        QCOMPARE(downloads(), 1);

        const ProjectLoadResult again =
            InterconnectDocumentService::materializeDocument(state, *client, account(), serial(), receiveFolder());
        QVERIFY2(again.document, qPrintable(again.error));
        QCOMPARE(downloads(), 1);
    }

    void referenceInsideDependenciesServesItsAsset()
    {
        serveMedia();
        QJsonObject holder = relayed(kCompositeAsset, kCompositeVersion, "x", "design");
        holder.insert("dependencies", QJsonArray{mediaReference()});
        const QJsonObject state =
            stateOf(receivedDocument({numberedLine(1, 2)}, "media/" + kAuthoringId + ".png"), {holder});
        const ProjectLoadResult result =
            InterconnectDocumentService::materializeDocument(state, *client, account(), serial(), receiveFolder());
        QVERIFY2(result.document, qPrintable(result.error));
        QVERIFY(QFile::exists(QDir(receiveFolder()).filePath(sha256Hex(kMediaBytes) + ".png")));
    }

    void mediaAssetLimit_data()
    {
        QTest::addColumn<int>("assets");
        QTest::addColumn<bool>("loads");
        QTest::newRow("64") << 64 << true;
        QTest::newRow("65") << 65 << false;
        QTest::newRow("1000") << 1000 << false;
    }

    // Each asset names the same file, as a sender's many clips of one video would.
    void mediaAssetLimit()
    {
        QFETCH(int, assets);
        QFETCH(bool, loads);
        serveMedia();
        ProjectDocument document = documentWithLines({numberedLine(1, 2)});
        QJsonArray references;
        for (int i = 0; i < assets; ++i) {
            const QString id = QStringLiteral("21111111-2222-4333-8444-%1").arg(i, 12, 10, QLatin1Char('0'));
            document.mutableAnimationAuthoring().assets.push_back(
                videoClip(id.toStdString(), QString("media/" + id + ".mp4").toStdString()));
            QJsonObject reference = mediaReference();
            reference.insert("authoring_asset_id", id);
            references.append(reference);
        }
        const ProjectLoadResult result = InterconnectDocumentService::materializeDocument(
            stateOf(document, references), *client, account(), serial(), receiveFolder());
        if (loads) {
            QVERIFY2(result.document, qPrintable(result.error));
            QCOMPARE(result.document->animationAuthoring->assets.size(), std::size_t(assets));
            QCOMPARE(downloads(), 1);
        } else {
            QVERIFY(!result.document);
            QCOMPARE(result.error, QStringLiteral("实时同步最多支持 64 个外部素材，请传送完整作品。"));
            QCOMPARE(downloads(), 0);
        }
    }

    // Within one run a file verified once is trusted at the same size; a new run reads it again.
    void verifiedFilesAreNotReadAgain()
    {
        serveMedia();
        QVERIFY(QDir().mkpath(receiveFolder()));
        const QString target = QDir(receiveFolder()).filePath(sha256Hex(kMediaBytes) + ".mp4");
        // Bytes of the right length but not the referenced ones: only reading them tells.
        QByteArray other = kMediaBytes;
        other[0] = 'A';
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(other), other.size());
        file.close();

        InterconnectDocumentService::VerifiedFiles verified{{target, kMediaBytes.size()}};
        const CloudResponse trusted = InterconnectDocumentService::downloadReference(
            *client, mediaReference(), account(), serial(), target, {}, &verified);
        QVERIFY2(trusted.ok(), qPrintable(trusted.error));
        QCOMPARE(downloads(), 0);
        QCOMPARE(readAll(target), other);

        verified.clear();
        const CloudResponse read = InterconnectDocumentService::downloadReference(*client, mediaReference(), account(),
                                                                                  serial(), target, {}, &verified);
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(downloads(), 1);
        QCOMPARE(readAll(target), kMediaBytes);
        QCOMPARE(verified.value(target, -1), kMediaBytes.size());
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("mediaPath");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("expectedDownloads");
        const QString path = QStringLiteral("media/") + kAuthoringId + ".mp4";
        const QString badPath = QStringLiteral("动画素材引用缺失或路径无效，未完成同步。");
        QTest::newRow("climbs out") << "media/../x.mp4"
                                    << "" << badPath << 0;
        QTest::newRow("absolute") << "/media/x.mp4"
                                  << "" << badPath << 0;
        QTest::newRow("upper-case prefix") << "MEDIA/x.mp4"
                                           << "" << badPath << 0;
        QTest::newRow("colon") << "media/c:x.mp4"
                               << "" << badPath << 0;
        QTest::newRow("backslash") << "media\\x.mp4"
                                   << "" << badPath << 0;
        QTest::newRow("no reference") << path << "no reference" << badPath << 0;
        QTest::newRow("upper-case media digest") << path << "upper digest"
                                                 << "素材摘要无效。" << 0;
        QTest::newRow("missing byte_size") << path << "no size"
                                           << "文件版本或下载权限无效，未接收文件。" << 0;
        // The download itself checks the announced size.
        QTest::newRow("other byte_size") << path << "other size"
                                         << "下载长度或 SHA-256 校验失败，文件未保存。" << 1;
        QTest::newRow("relative receive folder") << path << "relative folder"
                                                 << "无法创建素材缓存。" << 0;
        QTest::newRow("upper-case composite digest") << ""
                                                     << "upper composite"
                                                     << "综合作品摘要无效。" << 0;
        QTest::newRow("extra lamp") << ""
                                    << "extra lamp"
                                    << "综合帧与最新布灯不匹配，请重新采集。" << 1;
        QTest::newRow("signed out") << path << "signed out"
                                    << "账号已改变，接收已取消。" << 0;
    }

    void refusals()
    {
        QFETCH(QString, mediaPath);
        QFETCH(QString, fault);
        QFETCH(QString, error);
        QFETCH(int, expectedDownloads);
        serveMedia();
        serveComposite();
        std::vector<LightGraph> lines{numberedLine(1, 4, 1), numberedLine(2, 4, 5)};
        if (fault == "extra lamp")
            lines[1].points.push_back(lamp(99, 99, 9, 9));
        QJsonObject media = mediaReference();
        if (fault == "upper digest")
            media.insert("sha256", sha256Hex(kMediaBytes).toUpper());
        else if (fault == "no size")
            media.remove("byte_size");
        else if (fault == "other size")
            media.insert("byte_size", kMediaBytes.size() + 1);
        QJsonObject composite = compositeReference();
        if (fault == "upper composite")
            composite.insert("sha256", sha256Hex(compositeBytes).toUpper());
        QJsonArray references;
        if (fault != "no reference")
            references.append(media);
        if (mediaPath.isEmpty())
            references.append(composite);
        const QJsonObject state = stateOf(receivedDocument(lines, mediaPath), references);
        const QString target = fault == "relative folder" ? QStringLiteral("receive/42") : receiveFolder();
        const qint64 accountId = fault == "signed out" ? 0 : account();

        const ProjectLoadResult result =
            InterconnectDocumentService::materializeDocument(state, *client, accountId, serial(), target);
        QVERIFY(!result.document);
        QCOMPARE(result.error, error);
        QVERIFY(result.warnings.isEmpty());
        QCOMPARE(downloads(), expectedDownloads);
        if (fault == "relative folder")
            QVERIFY(!QDir(QStringLiteral("receive")).exists());
    }

    void accountChangedAtTheEnd()
    {
        // Without any download the last check alone sees the other account.
        const QJsonObject state = stateOf(receivedDocument({numberedLine(1, 1)}, {}), {});
        const ProjectLoadResult result =
            InterconnectDocumentService::materializeDocument(state, *client, account(), serial() + 1, receiveFolder());
        QVERIFY(!result.document);
        QCOMPARE(result.error, QStringLiteral("账号已改变，同步已取消。"));
    }

    void unreadableProjectPassesTheReadersResult()
    {
        const QJsonObject state{{"revision", 1}, {"document", QJsonObject{{"project", QJsonObject{{"x", 1}}}}}};
        const ProjectLoadResult expected = tryProjectDocumentFromJson(QJsonObject{{"x", 1}});
        const ProjectLoadResult result =
            InterconnectDocumentService::materializeDocument(state, *client, account(), serial(), receiveFolder());
        QVERIFY(!result.document);
        QCOMPARE(result.error, expected.error);
        QVERIFY(server->requests().isEmpty());
    }

    void reorderedLayoutKeepsEachLampsColour_data()
    {
        QTest::addColumn<bool>("secondSampled");
        QTest::newRow("one composite") << false;
        QTest::newRow("a second composite is ignored") << true;
    }

    void reorderedLayoutKeepsEachLampsColour()
    {
        QFETCH(bool, secondSampled);
        serveComposite();
        // The received lines hold the same lamps, the second line reversed and moved first.
        LightGraph reversed = numberedLine(2, 4, 5);
        std::reverse(reversed.points.begin(), reversed.points.end());
        const ProjectDocument received = receivedDocument({reversed, numberedLine(1, 4, 1)}, {});
        QJsonArray references{compositeReference()};
        if (secondSampled) {
            QJsonObject broken = compositeReference();
            broken.insert("sha256", QStringLiteral("not a digest"));
            references.append(broken);
        }
        const ProjectLoadResult result = InterconnectDocumentService::materializeDocument(
            stateOf(received, references), *client, account(), serial(), receiveFolder());
        QVERIFY2(result.document, qPrintable(result.error));
        QCOMPARE(server->requestCount("GET", originalPath(kCompositeAsset)), 1);
        QVERIFY(QFile::exists(QDir(receiveFolder()).filePath(sha256Hex(compositeBytes) + ".vqx")));

        const ProjectDocument& document = *result.document;
        QCOMPARE(document.effects.size(), 1u);
        const EffectRecord& effect = document.effects.front();
        QCOMPARE(effect.id, 1u);
        QCOMPARE(effect.name, std::string("wave"));
        QCOMPARE(effect.frames.size(), 3u);

        // No colour was read while materialising: the frames stay backed by the composite file and
        // its cache is still empty.
        for (const AnimationFrame& frame : effect.frames) {
            QVERIFY(frame.colors.isSourceBacked());
            const auto* mapped = dynamic_cast<const MappedSource*>(frame.colors.source.get());
            QVERIFY(mapped);
            const auto* store = dynamic_cast<const FrameFileStore*>(mapped->upstream.source.get());
            QVERIFY(store);
            QCOMPARE(store->cache()->entryCount(), 0u);
        }

        std::vector<std::uint64_t> lampIds;
        for (const LightGraph& line : *document.graphs)
            for (const LightPoint& point : line.points)
                lampIds.push_back(point.lampId);
        for (std::uint64_t f = 0; f < 3; ++f) {
            const AnimationFrame& frame = effect.frames[f];
            QCOMPARE(frame.id, 100 + f);
            QCOMPARE(frame.durationMs, 40 + std::uint32_t(f));
            const ColorRead colors = frame.colors.colors();
            QCOMPARE(colors->size(), lampIds.size());
            for (std::size_t i = 0; i < lampIds.size(); ++i)
                QCOMPARE((*colors)[i], shade(std::uint8_t(10 * lampIds[i] + f)));
        }
    }
};

ORVANE_TEST_GUILESS_MAIN(TestInterconnectMaterialize)
#include "tst_interconnectmaterialize.moc"
