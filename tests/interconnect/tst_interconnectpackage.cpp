// Whole projects between endpoints: a package sent by one end, received and completed by the
// other, and the refusals of a receiving folder that already holds other media.
#include "../cloud/client/CloudTestFixtures.h"
#include "AssetStore.h"
#include "cloud/client/CloudClient.h"
#include "interconnect/InterconnectDocumentService.h"
#include "model/ProjectDocument.h"
#include "storage/ProjectFileFrontEnd.h"
#include "storage/ProjectLoadResult.h"
#include "support/LoopbackCloudFixture.h"
#include "support/LoopbackHttpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

QString assetId(int n)
{
    return QStringLiteral("%1-4e5f-4a6b-8c7d-9e0f1a2b3c4d").arg(n, 8, 16, QLatin1Char('0'));
}


} // namespace

class TestInterconnectPackage : public QObject, public testing::LoopbackCloudFixture {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> sending;
    std::unique_ptr<QTemporaryDir> receiving;
    std::shared_ptr<AssetStore> store;

    void addMedia(ProjectDocument& document, int n, const QString& fileName, const QByteArray& bytes)
    {
        const QString path = sending->filePath(fileName);
        QVERIFY(writeFile(path, bytes));
        AnimationAsset asset;
        asset.id = assetId(n).toStdString();
        asset.name = fileName.toStdString();
        asset.path = path.toStdString();
        asset.width = 320;
        asset.height = 240;
        document.mutableAnimationAuthoring().assets.push_back(asset);
    }

    CloudResponse send(const ProjectDocument& document, const QHash<QString, QJsonObject>& cache = {})
    {
        return InterconnectDocumentService::uploadProjectPackage(
            document, *client, client->currentAccountId(), client->sessionSerial(), sending->path(), {}, {}, cache);
    }

    // The offered package as the service completes it for the peer: the file and every dependency
    // carry their download path, digest and size.
    QJsonObject offered(const QJsonObject& package)
    {
        QJsonObject reference = store->completed(package);
        QJsonArray dependencies;
        for (const QJsonValue& value : package.value("dependencies").toArray())
            dependencies.append(store->completed(value.toObject()));
        reference.insert("dependencies", dependencies);
        return reference;
    }

    // Downloads the package file into `folder` and completes it there.
    CloudResponse receive(const QJsonObject& reference, const QString& folder)
    {
        const QString target = QDir(folder).filePath(QStringLiteral("received.vqx"));
        const CloudResponse download = InterconnectDocumentService::downloadReference(
            *client, reference, client->currentAccountId(), client->sessionSerial(), target, {});
        if (!download.ok())
            return download;
        return InterconnectDocumentService::openReceivedProject(target, reference, *client, client->currentAccountId(),
                                                                client->sessionSerial(), {});
    }

    int downloads() const
    {
        int count = 0;
        for (const LoopbackRequest& request : server->requests())
            count += request.method == "GET" && request.path.endsWith(QLatin1String("/files/original/"));
        return count;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(startServer());
        connectClient();
        sending = std::make_unique<QTemporaryDir>();
        receiving = std::make_unique<QTemporaryDir>();
        store = std::make_shared<AssetStore>();
        AssetStore::serve(*server, store);
        QVERIFY(signInUploader(*server, *client));
    }

    void cleanup()
    {
        stopCloud();
        sending.reset();
        receiving.reset();
    }

    void sentReceivedAndOpened()
    {
        ProjectDocument document;
        addMedia(document, 1, QStringLiteral("Intro.MOV"), "intro clip");
        addMedia(document, 2, QStringLiteral("loop.tar-gz"), "loop clip");
        const CloudResponse sent = send(document);
        QVERIFY2(sent.ok(), qPrintable(sent.error));
        QCOMPARE(sent.body.value("component").toString(), QStringLiteral("design"));
        const QJsonArray dependencies = sent.body.value("dependencies").toArray();
        QCOMPARE(dependencies.size(), 2);
        QCOMPARE(dependencies.at(0).toObject().value("authoring_asset_id").toString(), assetId(1));
        QVERIFY(store->fileNames.last().contains(QLatin1String("Orvane.vqx")));

        const QJsonObject reference = offered(sent.body);
        const CloudResponse received = receive(reference, receiving->path());
        QVERIFY2(received.ok(), qPrintable(received.error));
        QCOMPARE(downloads(), 3);

        const ProjectLoadResult loaded =
            ProjectFileFrontEnd().loadProjectFile(receiving->filePath(QStringLiteral("received.vqx")));
        QVERIFY2(loaded.document, qPrintable(loaded.error));
        const auto& assets = loaded.document->animationAuthoring->assets;
        QCOMPARE(assets.size(), std::size_t(2));
        const QString media = receiving->filePath(QStringLiteral("media"));
        QCOMPARE(QDir::cleanPath(QString::fromStdString(assets.at(0).path)), media + "/" + assetId(1) + ".mov");
        QCOMPARE(QDir::cleanPath(QString::fromStdString(assets.at(1).path)), media + "/" + assetId(2));
        QCOMPARE(readAll(QString::fromStdString(assets.at(0).path)), QByteArray("intro clip"));
        QCOMPARE(readAll(QString::fromStdString(assets.at(1).path)), QByteArray("loop clip"));

        // The same package again: every media file verifies, nothing is downloaded.
        server->clearLog();
        const CloudResponse again = InterconnectDocumentService::openReceivedProject(
            receiving->filePath(QStringLiteral("received.vqx")), reference, *client, client->currentAccountId(),
            client->sessionSerial(), {});
        QVERIFY2(again.ok(), qPrintable(again.error));
        QCOMPARE(downloads(), 0);
    }

    void otherVersionNotOverwritten()
    {
        ProjectDocument document;
        addMedia(document, 1, QStringLiteral("clip.mp4"), "first cut");
        const CloudResponse first = send(document);
        QVERIFY2(first.ok(), qPrintable(first.error));
        QVERIFY(receive(offered(first.body), receiving->path()).ok());

        QVERIFY(writeFile(sending->filePath(QStringLiteral("clip.mp4")), "second cut, longer"));
        const CloudResponse second = send(document);
        QVERIFY2(second.ok(), qPrintable(second.error));
        const CloudResponse refused = receive(offered(second.body), receiving->path());
        QCOMPARE(refused.status, 0);
        QCOMPARE(refused.error, QStringLiteral("接收目录已有不同版本素材，请选择新目录。"));
        QCOMPARE(readAll(receiving->filePath("media/" + assetId(1) + ".mp4")), QByteArray("first cut"));
    }

    void emptyPackage()
    {
        const CloudResponse sent = send(ProjectDocument());
        QVERIFY2(sent.ok(), qPrintable(sent.error));
        QCOMPARE(sent.body.value("dependencies").toArray(), QJsonArray());
        QVERIFY(receive(offered(sent.body), receiving->path()).ok());
        QVERIFY(QFileInfo(receiving->filePath(QStringLiteral("media"))).isDir());
        QVERIFY(QDir(receiving->filePath(QStringLiteral("media"))).isEmpty());
    }

    void laterDependencyWins()
    {
        ProjectDocument document;
        addMedia(document, 1, QStringLiteral("clip.mp4"), "clip");
        const CloudResponse sent = send(document);
        QVERIFY(sent.ok());
        QJsonObject reference = offered(sent.body);
        QJsonObject stale = reference.value("dependencies").toArray().first().toObject();
        stale.insert("sha256", QString(64, QLatin1Char('0')));
        reference.insert("dependencies", QJsonArray{stale, reference.value("dependencies").toArray().first()});
        const CloudResponse received = receive(reference, receiving->path());
        QVERIFY2(received.ok(), qPrintable(received.error));
    }

    void receivingRefused_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::newRow("no dependency") << QStringLiteral("missing")
                                       << QStringLiteral("作品素材缺失，原件已保存但不能完整打开。");
        QTest::newRow("media is a link") << QStringLiteral("link") << QStringLiteral("无法创建作品素材目录。");
    }

    void receivingRefused()
    {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        ProjectDocument document;
        addMedia(document, 1, QStringLiteral("clip.mp4"), "clip");
        const CloudResponse sent = send(document);
        QVERIFY(sent.ok());
        QJsonObject reference = offered(sent.body);
        QTemporaryDir elsewhere;
        if (fault == QLatin1String("missing"))
            reference.insert("dependencies", QJsonArray());
        else
            QVERIFY(QFile::link(elsewhere.path(), receiving->filePath(QStringLiteral("media"))));
        const CloudResponse received = receive(reference, receiving->path());
        QCOMPARE(received.status, 0);
        QCOMPARE(received.error, error);
        QVERIFY(QDir(elsewhere.path()).isEmpty());
        // The received project file itself stays.
        QVERIFY(QFileInfo::exists(receiving->filePath(QStringLiteral("received.vqx"))));
    }

    void tooManyMediaForAPackage()
    {
        ProjectDocument document;
        QHash<QString, QJsonObject> cache;
        for (int n = 1; n <= 65; ++n) {
            addMedia(document, n, QStringLiteral("clip%1.mp4").arg(n), QByteArray::number(n));
            const QFileInfo info(sending->filePath(QStringLiteral("clip%1.mp4").arg(n)));
            cache.insert(QStringLiteral("%1|%2|%3|%4")
                             .arg(assetId(n), info.canonicalFilePath())
                             .arg(info.size())
                             .arg(info.lastModified().toMSecsSinceEpoch()),
                         QJsonObject{{"asset_id", assetId(n)}});
        }
        const CloudResponse sent = send(document, cache);
        QCOMPARE(sent.error, QStringLiteral("实时同步最多支持 64 个外部素材，请传送完整作品。"));
        QCOMPARE(store->count(), 0);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestInterconnectPackage)
#include "tst_interconnectpackage.moc"
