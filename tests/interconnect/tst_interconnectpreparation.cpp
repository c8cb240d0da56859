// The live-sync document: the project without effects, media uploaded once as pinned versions and
// named by logical paths, the size and account tests, and the composite file with its fingerprint.
#include "../cloud/client/CloudTestFixtures.h"
#include "AssetStore.h"
#include "cloud/client/CloudClient.h"
#include "interconnect/InterconnectDocumentService.h"
#include "model/ProjectDocument.h"
#include "support/DocumentBuilders.h"
#include "support/LoopbackCloudFixture.h"
#include "support/LoopbackHttpServer.h"
#include "support/SessionFixtures.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

// Puts documents through the interconnect preparation against a loopback server and checks the
// body, media cache, composite and error that come back. Before each test a fresh asset store is
// served and an uploader signed in; the test then builds a document with addAsset and addEffect
// and hands it to prepare. The store's count tells whether bytes were really transferred. Reuse is
// tested by feeding the cache, fingerprint and composite reference of one result into the next
// call. The suffix rule and the fingerprint are also called directly, without a preparation.
const QString kAssets = QStringLiteral("/api/v1/assets/");

// Puts n into the first group as eight zero-padded hex digits, so assetId(10) starts with
// 0000000a. The remaining groups are fixed, which keeps the ids distinct, lower case and in the
// plain UUID form that the service accepts.
QString assetId(int n)
{
    return QStringLiteral("%1-4e5f-4a6b-8c7d-9e0f1a2b3c4d").arg(n, 8, 16, QLatin1Char('0'));
}


// Colours produced on demand, counting every read.
class CountingSource : public FrameSource {
public:
    // Mutable because read() is const, and atomic so that a read made on another thread is counted
    // too.
    mutable std::atomic<int> reads{0};
    // The index is ignored: each frame gets the same two default colours, so two of these sources
    // differ in nothing but their identity.
    ColorRead read(std::uint64_t) const override
    {
        ++reads;
        return std::make_shared<const std::vector<Color>>(2, Color{});
    }
    // The source holds no colours between reads, so neither visitor has bytes to report.
    void visitStoredBytes(const ByteVisitor&) const override {}
    void visitResidentBytes(const ByteVisitor&) const override {}
};

} // namespace

// The fixture base supplies the server and client. The folder and store below are replaced in
// init(), so files and uploads of one test are not seen by the next.
class TestInterconnectPreparation : public QObject, public testing::LoopbackCloudFixture {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> folder;
    // Shared with the server's upload handling. Its count grows per stored asset and not per
    // request: an upload repeated under the same idempotency key leaves it unchanged.
    std::shared_ptr<AssetStore> store;

    // Writes the file into the test's folder and returns its full path, or an empty path if
    // writing failed. The default bytes are not empty because an empty file is refused as
    // unreadable.
    QString mediaFile(const QString& name, const QByteArray& bytes = QByteArrayLiteral("frames of a clip"))
    {
        const QString path = folder->filePath(name);
        return writeFile(path, bytes) ? path : QString();
    }

    // The path is stored as given: it may be empty, absolute, or relative to the folder that
    // prepare() passes along. Nothing here checks that a file exists.
    static void addAsset(ProjectDocument& document, const QString& id, const QString& path, const QString& name = {})
    {
        AnimationAsset asset;
        asset.id = id.toStdString();
        asset.name = (name.isEmpty() ? QStringLiteral("clip") : name).toStdString();
        asset.path = path.toStdString();
        asset.width = 320;
        asset.height = 240;
        document.mutableAnimationAuthoring().assets.push_back(asset);
    }

    // Adds an effect whose frames last 40 ms and hold one resident colour each. Frame ids start at
    // 100 times the effect id, so the first effect gets 100, 101, 102 and so on, and ids stay
    // distinct up to 100 frames per effect.
    static void addEffect(ProjectDocument& document, int frames)
    {
        // A document that already has points keeps its graphs; one without any is given a line
        // graph before the frames are added.
        if (document.pointCount() == 0)
            document.mutableGraphs() = {testing::numberedLine(1, 1)};
        EffectRecord effect;
        effect.id = document.effects.size() + 1;
        effect.name = "glow";
        for (int i = 0; i < frames; ++i)
            effect.frames.push_back({std::uint64_t(100 * effect.id + i), 40,
                                     FrameColorRef(std::make_shared<const std::vector<Color>>(1, Color{}))});
        document.effects.push_back(effect);
    }

    // Account id and session serial are read from the client at the moment of the call, so they
    // match the session; accountChanged() calls the service itself to pass a wrong serial. The
    // default limit is 2097152 bytes, 2 MiB, far above what these small documents need.
    InterconnectPreparedDocument prepare(ProjectDocument document, const QHash<QString, QJsonObject>& cache = {},
                                         bool composite = false, const QByteArray& fingerprint = {},
                                         const QJsonObject& previous = {}, qint64 limit = 2097152)
    {
        return InterconnectDocumentService::prepareDocument(document, *client, client->currentAccountId(),
                                                            client->sessionSerial(), limit, cache, folder->path(),
                                                            composite, fingerprint, previous, {}, QString());
    }

private Q_SLOTS:
    // The order matters: the client connects to a running server, the store registers on that
    // server, and the sign-in uses both. If a check fails here, Qt Test does not run the test
    // function.
    void init()
    {
        QVERIFY(startServer());
        connectClient();
        folder = std::make_unique<QTemporaryDir>();
        store = std::make_shared<AssetStore>();
        AssetStore::serve(*server, store);
        QVERIFY(signInUploader(*server, *client));
    }

    // The cloud side is stopped before the folder is deleted, so the media files outlive whatever
    // might still read them.
    void cleanup()
    {
        stopCloud();
        folder.reset();
    }

    // The rows fix the rule: take what follows the last dot of the file name, lower-case it, and
    // keep it up to twelve characters, not counting the dot. A thirteenth character, a hyphen or a
    // non-ASCII letter drops the whole suffix instead of trimming it, and a dot in a folder name
    // does not count.
    void mediaFileSuffix_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("upper case") << QStringLiteral("/clips/Intro.MOV") << QStringLiteral(".mov");
        QTest::newRow("last suffix") << QStringLiteral("a.tar.gz") << QStringLiteral(".gz");
        QTest::newRow("none") << QStringLiteral("/clips/notes") << QString();
        QTest::newRow("twelve") << QStringLiteral("x.abcdefghijkl") << QStringLiteral(".abcdefghijkl");
        QTest::newRow("thirteen") << QStringLiteral("x.abcdefghijklm") << QString();
        QTest::newRow("other character") << QStringLiteral("x.mp-4") << QString();
        QTest::newRow("trailing dot") << QStringLiteral("x.") << QString();
        QTest::newRow("dot in folder only") << QStringLiteral("/a.b/clip") << QString();
        QTest::newRow("non-ascii") << QStringLiteral("x.mp\u00e94") << QString();
    }

    void mediaFileSuffix()
    {
        QFETCH(QString, path);
        QFETCH(QString, suffix);
        QCOMPARE(InterconnectDocumentService::mediaFileSuffix(path), suffix);
    }

    // The composite is requested, but without effects there is nothing to put in it: reference and
    // fingerprint stay empty and no upload takes place.
    void emptyProject()
    {
        const InterconnectPreparedDocument prepared = prepare(ProjectDocument(), {}, true);
        QVERIFY2(prepared.response.ok(), qPrintable(prepared.response.error));
        // QJsonObject returns its keys sorted, so this compares the full set: an additional key in
        // the body would fail here.
        QCOMPARE(prepared.response.body.keys(), (QStringList{"project", "references"}));
        QCOMPARE(prepared.response.body.value("references").toArray(), QJsonArray());
        QVERIFY(prepared.compositeReference.isEmpty());
        QVERIFY(prepared.compositeFingerprint.isEmpty());
        QCOMPARE(store->count(), 0);
    }

    // Three assets cover the path cases: a full path with an upper-case suffix, no path at all,
    // and a relative path without a suffix. The local path is replaced by "media/", the asset id
    // and the normalised suffix, so nothing about this machine's folders is left in the path.
    void mediaNamedByLogicalPaths()
    {
        ProjectDocument document;
        addAsset(document, assetId(1), mediaFile(QStringLiteral("Intro.MOV")));
        addAsset(document, assetId(2), QString());
        QVERIFY(!mediaFile(QStringLiteral("notes")).isEmpty());
        // Stored as the bare name, so the file written above is found only by resolving it against
        // the project folder given to prepare().
        addAsset(document, assetId(3), QStringLiteral("notes"));
        addEffect(document, 3);
        const InterconnectPreparedDocument prepared = prepare(document);
        QVERIFY2(prepared.response.ok(), qPrintable(prepared.response.error));
        const QJsonObject project = prepared.response.body.value("project").toObject();
        const QJsonArray assets = project.value("animationAuthoring").toObject().value("assets").toArray();
        QCOMPARE(assets.size(), 3);
        QCOMPARE(assets.at(0).toObject().value("path").toString(), "media/" + assetId(1) + ".mov");
        // An asset without a file stays in the project with its empty path. It yields no reference
        // and no upload, hence two references for three assets below.
        QCOMPARE(assets.at(1).toObject().value("path").toString(), QString());
        QCOMPARE(assets.at(2).toObject().value("path").toString(), "media/" + assetId(3));
        QCOMPARE(assets.at(0).toObject().value("name").toString(), QStringLiteral("clip"));
        // The document went in with a three-frame effect, so the empty array shows that effects
        // are taken out of the project.
        QCOMPARE(project.value("timeline").toObject().value("effects").toArray(), QJsonArray());
        const QJsonArray references = prepared.response.body.value("references").toArray();
        QCOMPARE(references.size(), 2);
        QCOMPARE(references.at(0).toObject().value("authoring_asset_id").toString(), assetId(1));
        QCOMPARE(references.at(1).toObject().value("authoring_asset_id").toString(), assetId(3));
        for (const QJsonValue& reference : references) {
            QCOMPARE(reference.toObject().value("component").toString(), QStringLiteral("material"));
            QCOMPARE(reference.toObject().value("purpose").toString(), QStringLiteral("open"));
        }
        QCOMPARE(store->count(), 2);
        QCOMPARE(prepared.assetCache.size(), 2);
        // Without the composite flag the frames go nowhere.
        QVERIFY(prepared.compositeFingerprint.isEmpty());
    }

    // The first two rows are the same UUID in other spellings. They are refused as well, so an id
    // has to be canonical already and is not normalised on the way.
    void assetIdRefused_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("upper case") << assetId(1).toUpper();
        QTest::newRow("braces") << "{" + assetId(1) + "}";
        QTest::newRow("not a uuid") << QStringLiteral("clip-1");
    }

    // The asset has no path, so the refusal comes from the id alone and not from its media. Status
    // 0 marks an error found locally rather than an HTTP answer, and the body stays empty.
    void assetIdRefused()
    {
        QFETCH(QString, id);
        ProjectDocument document;
        addAsset(document, id, QString());
        const InterconnectPreparedDocument prepared = prepare(document);
        QCOMPARE(prepared.response.status, 0);
        QCOMPARE(prepared.response.error, QStringLiteral("素材编号无效，无法同步。"));
        QVERIFY(prepared.response.body.isEmpty());
    }

    // The message names the asset by its display name, which is why the names differ from the file
    // names.
    void unreadableMedia_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("missing") << QStringLiteral("missing.mp4") << QStringLiteral("Opening")
                                 << QStringLiteral("Opening");
        QTest::newRow("empty file") << QStringLiteral("empty.mp4") << QStringLiteral("Empty")
                                    << QStringLiteral("Empty");
        QTest::newRow("folder") << QStringLiteral("folder.mp4") << QStringLiteral("Folder") << QStringLiteral("Folder");
    }

    void unreadableMedia()
    {
        QFETCH(QString, file);
        QFETCH(QString, name);
        QFETCH(QString, shown);
        // Both obstacles are made for each row, while missing.mp4 is never written. The folder
        // carries a media suffix, so the path exists but has no readable file behind it.
        QVERIFY(writeFile(folder->filePath("empty.mp4"), {}));
        QVERIFY(QDir(folder->path()).mkdir("folder.mp4"));
        ProjectDocument document;
        addAsset(document, assetId(1), file, name);
        const InterconnectPreparedDocument prepared = prepare(document);
        QCOMPARE(prepared.response.status, 0);
        QCOMPARE(prepared.response.error, QStringLiteral("素材无法读取：%1。实时同步尚未完成。").arg(shown));
        QCOMPARE(store->count(), 0);
    }

    // The cache passed from call to call decides what is sent: three uploads for the first
    // preparation, none for the second, and one for the third after a file's time has changed. The
    // store's count therefore runs 3, 3, 4.
    void uploadedOnce()
    {
        ProjectDocument document;
        const QString shared = mediaFile(QStringLiteral("shared.mp4"));
        const QString other = mediaFile(QStringLiteral("other.mp4"), "other clip");
        addAsset(document, assetId(1), shared);
        addAsset(document, assetId(2), shared);
        addAsset(document, assetId(3), other);
        InterconnectPreparedDocument first = prepare(document);
        QVERIFY2(first.response.ok(), qPrintable(first.response.error));
        // The key starts with the asset id: one file behind two assets is two uploads.
        QCOMPARE(store->count(), 3);

        const InterconnectPreparedDocument second = prepare(document, first.assetCache);
        QVERIFY2(second.response.ok(), qPrintable(second.response.error));
        QCOMPARE(store->count(), 3);
        // References built from the cache must equal those built from the upload answers;
        // otherwise an unchanged document would look changed to whoever compares them.
        QCOMPARE(second.response.body.value("references"), first.response.body.value("references"));

        // Moves the modification time a minute ahead and leaves bytes and size alone. ReadWrite
        // does not truncate the file, and the time is part of the cache key, so the asset counts
        // as new.
        QFile touched(other);
        QVERIFY(touched.open(QIODevice::ReadWrite));
        QVERIFY(touched.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
        touched.close();
        const InterconnectPreparedDocument third = prepare(document, second.assetCache);
        QVERIFY2(third.response.ok(), qPrintable(third.response.error));
        QCOMPARE(store->count(), 4);
        // The entry under the old time is kept beside the new one: three entries plus one make
        // four.
        QCOMPARE(third.assetCache.size(), 4);
    }

    void lostUploadReplyReusesTheKey()
    {
        ProjectDocument document;
        addAsset(document, assetId(1), mediaFile(QStringLiteral("clip.mp4")));
        // The upload is carried out but its answer is lost; it is not sent again until the retry.
        store->drops = 1;
        const InterconnectPreparedDocument lost = prepare(document);
        QVERIFY(!lost.response.ok());
        // A failed upload leaves no cache entry, so the retry starts with nothing remembered. The
        // key must therefore come out the same from the asset and its file.
        QVERIFY(lost.assetCache.isEmpty());
        QCOMPARE(store->count(), 1);
        const InterconnectPreparedDocument again = prepare(document, lost.assetCache);
        QVERIFY2(again.response.ok(), qPrintable(again.response.error));
        // The second request carried the known key, so the store answered it without keeping a
        // second asset.
        QCOMPARE(store->count(), 1);
        const QList<LoopbackRequest> uploads = server->requests(kAssets);
        QVERIFY(uploads.size() >= 2);
        for (const LoopbackRequest& upload : uploads)
            QCOMPARE(upload.header("Idempotency-Key"), uploads.first().header("Idempotency-Key"));
    }

    void mediaLimit_data()
    {
        QTest::addColumn<int>("assets");
        QTest::newRow("64") << 64;
        QTest::newRow("65") << 65;
    }

    // Sixty-four assets are still accepted and the sixty-fifth is refused. Both rows run without a
    // transfer, so the check concerns the number of media and not the uploads.
    void mediaLimit()
    {
        QFETCH(int, assets);
        ProjectDocument document;
        QHash<QString, QJsonObject> cache;
        for (int i = 1; i <= assets; ++i) {
            const QString path = mediaFile(QStringLiteral("clip%1.mp4").arg(i), QByteArray::number(i));
            addAsset(document, assetId(i), path);
            // Already uploaded: the limit is reached without a transfer.
            const QFileInfo info(path);
            // Must match the service's own key part by part: asset id, canonical path, size in
            // bytes and modification time in milliseconds. With any difference the lookup would
            // miss, the file would be uploaded, and the count of 0 below would fail.
            cache.insert(QStringLiteral("%1|%2|%3|%4")
                             .arg(assetId(i), info.canonicalFilePath())
                             .arg(info.size())
                             .arg(info.lastModified().toMSecsSinceEpoch()),
                         QJsonObject{{"asset_id", assetId(i)}, {"authoring_asset_id", assetId(i)}});
        }
        const InterconnectPreparedDocument prepared = prepare(document, cache);
        QCOMPARE(store->count(), 0);
        if (assets == 64) {
            QVERIFY2(prepared.response.ok(), qPrintable(prepared.response.error));
            QCOMPARE(prepared.response.body.value("references").toArray().size(), 64);
        } else {
            QCOMPARE(prepared.response.error, QStringLiteral("实时同步最多支持 64 个外部素材，请传送完整作品。"));
        }
    }

    void sizeLimit_data()
    {
        QTest::addColumn<int>("slack");
        QTest::addColumn<bool>("fits");
        QTest::newRow("exactly the limit") << 0 << true;
        QTest::newRow("one byte more") << -1 << false;
    }

    // The first preparation, under the generous default limit, yields the project whose size is
    // measured. The second gets that size plus the slack as its limit: with 0 it fits, with -1 it
    // is one byte too long, so the limit is inclusive.
    void sizeLimit()
    {
        QFETCH(int, slack);
        QFETCH(bool, fits);
        ProjectDocument document;
        addAsset(document, assetId(1), mediaFile(QStringLiteral("clip.mp4")));
        const InterconnectPreparedDocument sized = prepare(document);
        QVERIFY(sized.response.ok());
        // The measured text is compact JSON of an object holding just the project. The references
        // do not count towards the limit.
        const qint64 length = QJsonDocument(QJsonObject{{"project", sized.response.body.value("project")}})
                                  .toJson(QJsonDocument::Compact)
                                  .size();
        // The cache of the first run is passed on, so the limit is the one thing that matters to
        // this second preparation.
        const InterconnectPreparedDocument prepared =
            prepare(document, sized.assetCache, false, {}, {}, length + slack);
        if (fits) {
            QVERIFY2(prepared.response.ok(), qPrintable(prepared.response.error));
            return;
        }
        QCOMPARE(prepared.response.status, 413);
        QCOMPARE(prepared.response.error, QStringLiteral("工程超过实时同步容量，请传送完整作品。实时同步尚未完成。"));
        // A refusal for size still returns the references and the filled cache. The media are
        // uploaded by then, and a caller that keeps the cache need not send them again.
        QCOMPARE(prepared.response.body, (QJsonObject{{"references", sized.response.body.value("references")}}));
        QCOMPARE(prepared.assetCache, sized.assetCache);
    }

    // The account id is right and the serial is one too high: a new session cancels the
    // preparation even under the same account.
    void accountChanged()
    {
        ProjectDocument document;
        const InterconnectPreparedDocument prepared = InterconnectDocumentService::prepareDocument(
            document, *client, client->currentAccountId(), client->sessionSerial() + 1, 2097152, {}, folder->path(),
            false, {}, {}, {}, QString());
        QCOMPARE(prepared.response.status, 0);
        QCOMPARE(prepared.response.error, QStringLiteral("账号已改变，同步已取消。"));
    }

    // Three preparations in a row: the first uploads clip and composite, the second reuses both,
    // and the third, with one frame changed, uploads a new composite alone. The store's count runs
    // 2, 2, 3.
    void compositeMadeAndReused()
    {
        ProjectDocument document;
        addAsset(document, assetId(1), mediaFile(QStringLiteral("clip.mp4")));
        addEffect(document, 4);
        const InterconnectPreparedDocument first = prepare(document, {}, true);
        QVERIFY2(first.response.ok(), qPrintable(first.response.error));
        QCOMPARE(first.compositeFingerprint.size(), 32);
        QCOMPARE(first.compositeReference.value("component").toString(), QStringLiteral("sampled"));
        // The composite covers the effects as a whole, so its reference names no asset of the
        // document.
        QVERIFY(!first.compositeReference.contains("authoring_asset_id"));
        QCOMPARE(store->count(), 2);
        QVERIFY(store->fileNames.last().contains(QLatin1String("Orvane-sampled.vqx")));
        // The composite is not one of the document's references.
        QCOMPARE(first.response.body.value("references").toArray().size(), 1);
        // The effects used are handed back with the fingerprint, which refers to their frame
        // storage; a caller can keep them alive as long as the fingerprint.
        QVERIFY(first.compositeEffects);
        QCOMPARE(first.compositeEffects->size(), std::size_t(1));

        // All three results go back in together. The clip is recognised by the cache, the
        // composite by the fingerprint, and the previous reference is returned as it was.
        const InterconnectPreparedDocument same =
            prepare(document, first.assetCache, true, first.compositeFingerprint, first.compositeReference);
        QVERIFY2(same.response.ok(), qPrintable(same.response.error));
        QCOMPARE(same.compositeFingerprint, first.compositeFingerprint);
        QCOMPARE(same.compositeReference, first.compositeReference);
        QCOMPARE(store->count(), 2);

        ProjectDocument slower = document;
        // One frame goes from 40 to 41 ms with its colours untouched. Durations are part of the
        // fingerprint, so this alone calls for a new composite.
        slower.effects.front().frames.front().durationMs = 41;
        const InterconnectPreparedDocument changed =
            prepare(slower, same.assetCache, true, same.compositeFingerprint, same.compositeReference);
        QVERIFY2(changed.response.ok(), qPrintable(changed.response.error));
        QVERIFY(changed.compositeFingerprint != first.compositeFingerprint);
        QCOMPARE(store->count(), 3);
    }

    // Asking for a composite is not enough to get one: without effects the held effects are null
    // as well.
    void noCompositeWithoutEffects()
    {
        ProjectDocument document;
        const InterconnectPreparedDocument prepared = prepare(document, {}, true);
        QVERIFY(prepared.response.ok());
        QVERIFY(prepared.compositeFingerprint.isEmpty());
        QVERIFY(prepared.compositeReference.isEmpty());
        QVERIFY(!prepared.compositeEffects);
    }

    // Five hundred frames share one counting source. The fingerprint must come from ids,
    // durations, storage identity and frame index, so that taking it stays cheap however large the
    // colour storage is.
    void fingerprintReadsNoColours()
    {
        auto source = std::make_shared<CountingSource>();
        std::vector<EffectRecord> effects(1);
        effects.front().id = 7;
        for (int i = 0; i < 500; ++i)
            effects.front().frames.push_back({std::uint64_t(i + 1), 40, FrameColorRef(source, std::uint64_t(i), 2)});
        const QByteArray first = InterconnectDocumentService::compositeFingerprint(effects);
        // Copying the records copies shared references to the same source, so the copy must give
        // the same fingerprint.
        std::vector<EffectRecord> copy = effects;
        QCOMPARE(InterconnectDocumentService::compositeFingerprint(copy), first);
        QCOMPARE(source->reads.load(), 0);
        // Another storage behind one frame, same ids and durations: a different fingerprint.
        copy.front().frames.back().colors = FrameColorRef(std::make_shared<CountingSource>(), 499, 2);
        QVERIFY(InterconnectDocumentService::compositeFingerprint(copy) != first);
        // Starts again from the first effects to undo the storage change. Then the last frame
        // points at index 0 instead of 499 of the same storage, which must also be noticed.
        copy = effects;
        copy.front().frames.back().colors.frameIndex = 0;
        QVERIFY(InterconnectDocumentService::compositeFingerprint(copy) != first);
    }

    // A preparation whose frames are the ones last fingerprinted keeps the previous composite and
    // never asks the frame storage for a colour.
    void unchangedFramesReadNoColours()
    {
        auto source = std::make_shared<SizedSource>(1 << 20);
        ProjectDocument document;
        EffectRecord effect;
        effect.id = 3;
        for (int i = 0; i < 200; ++i)
            effect.frames.push_back({std::uint64_t(i + 1), 40, FrameColorRef(source, std::uint64_t(i), 1)});
        document.effects = {effect};
        const QByteArray fingerprint = InterconnectDocumentService::compositeFingerprint(document.effects);
        // Nothing was uploaded under this reference. Getting it back unchanged shows that the
        // service returned what it was given and did not build a new one.
        const QJsonObject previous{{"asset_id", assetId(9)}, {"version_id", assetId(10)}, {"component", "sampled"}};
        const InterconnectPreparedDocument prepared = prepare(document, {}, true, fingerprint, previous);
        QVERIFY2(prepared.response.ok(), qPrintable(prepared.response.error));
        QCOMPARE(prepared.compositeReference, previous);
        QCOMPARE(prepared.compositeFingerprint, fingerprint);
        QCOMPARE(source->reads.load(), 0);
        // The document has no media, so a single upload here could come from nothing but the
        // composite.
        QCOMPARE(store->count(), 0);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestInterconnectPreparation)
#include "tst_interconnectpreparation.moc"
