// The background load of one cover: size limits before decoding, the decoded size, failures and
// cancellation; which records ask for a cover at all; the kind placeholder.
#include "WorkspaceDashboardRoutes.h"
#include "cloud/workspace/CloudThumbnailLoader.h"
#include "support/LoopbackCloudFixture.h"

#include <QTest>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Runs the cover loader against a loopback server and checks what it returns and how many requests
// reached the server. The tests call the loader directly, so each result is complete when the call
// returns. Separate tests feed JSON records to the functions that build a cover's address and
// cache key, and sample pixels of the placeholder image. Both identifiers are well-formed UUIDs,
// because an address is produced only for such ids; the failing rows replace one of them.
const QString kAsset = QStringLiteral("00000000-0000-4000-8000-000000000001");
const QString kVersion = QStringLiteral("10000000-0000-4000-8000-000000000001");

QJsonObject coverRecord(const QString& assetId, const QJsonObject& version)
{
    QJsonObject record{{QStringLiteral("id"), assetId}};
    if (!version.isEmpty())
        record.insert(QStringLiteral("current_version"), version);
    return record;
}

// Meets the conditions for a cover together: a UUID as id, the status "ready" and a thumbnail flag
// that is a real boolean. The failing rows each break one of them.
QJsonObject readyVersion(const QString& id = kVersion)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("status"), QStringLiteral("ready")},
            {QStringLiteral("has_thumbnail"), true}};
}

// insert() replaces an existing key, so the result differs from a ready version in that one value,
// and a row's outcome can be traced to it.
QJsonObject versionWith(const QString& key, const QJsonValue& value)
{
    QJsonObject version = readyVersion();
    version.insert(key, value);
    return version;
}

} // namespace

// QObject has to be the first base class, as moc requires. The fixture supplies `server` and
// `client` to the tests.
class TestCloudThumbnails : public QObject, private LoopbackCloudFixture {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() and cleanup() around each data row, so a row sets up its own route and
    // counts its own requests. If the server does not start, QVERIFY leaves before the client is
    // connected.
    void init()
    {
        QVERIFY(startServer());
        connectClient();
    }

    void cleanup() { stopCloud(); }

    void coversAreCheckedBeforeTheyAreDecoded_data()
    {
        QTest::addColumn<LoopbackReply>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QSize>("decoded");
        const QString invalid = QStringLiteral("封面图片尺寸无效。");
        // The picture is scaled to fit 640 × 360 with its proportions kept, upwards too: 360 / 200
        // = 1.8, and 300 × 1.8 = 540.
        QTest::newRow("300 × 200 is enlarged") << coverReply(300, 200) << 200 << QString() << QSize(540, 360);
        QTest::newRow("1920 × 1080 is reduced") << coverReply(1920, 1080) << 200 << QString() << QSize(640, 360);
        // 4000 × 4000 is 16,000,000 pixels and still accepted; the next row's 8192 × 2000 is
        // 16,384,000 and refused.
        QTest::newRow("4000 × 4000 is the largest area")
            << coverReply(4000, 4000) << 200 << QString() << QSize(360, 360);
        QTest::newRow("8192 × 2000 has too many pixels") << coverReply(8192, 2000) << 200 << invalid << QSize(0, 0);
        // Only 81,930 pixels, so the area is no obstacle here; the row shows that the length of a
        // side is limited separately.
        QTest::newRow("8193 wide") << coverReply(8193, 10) << 200 << invalid << QSize(0, 0);
        // Data from which no picture size can be read gives the same error as a size out of range.
        QTest::newRow("text") << LoopbackReply::raw(200, "no picture here", "text/plain") << 200 << invalid
                              << QSize(0, 0);
        // The header states an acceptable 300 × 200, so the size check passes and the failure
        // comes from decoding, with its own message.
        QTest::newRow("picture without pixels") << LoopbackReply::raw(200, headerOnlyPng(300, 200), "image/png") << 200
                                                << QStringLiteral("封面图片解码失败。") << QSize(0, 0);
    }

    void coversAreCheckedBeforeTheyAreDecoded()
    {
        QFETCH(LoopbackReply, reply);
        QFETCH(QString, error);
        QFETCH(QSize, decoded);
        // The route is registered without the version, which travels in the query and is checked
        // at the end of this method.
        server->route("GET", coverRoute(kAsset), reply);
        const CloudThumbnailResult result = loadCloudThumbnail(client->clone(), coverAddress(kAsset, kVersion),
                                                               std::make_shared<std::atomic_bool>(false));
        // The status is the server's answer, not the verdict on the picture: a refused cover still
        // reports 200, and ok() follows the error text instead.
        QTEST(result.status, "status");
        QCOMPARE(result.error, error);
        // A null QImage has the size 0 × 0, while a default QSize is -1 × -1, so the failing rows
        // spell out QSize(0, 0).
        QCOMPARE(result.image.size(), decoded);
        QCOMPARE(result.ok(), error.isEmpty());
        QCOMPARE(server->requests(coverRoute(kAsset)).size(), 1);
        QCOMPARE(server->requests(coverRoute(kAsset)).first().queryItem(QStringLiteral("version")), kVersion);
    }

    void failedDownloadsComeBackAsTheyAre_data()
    {
        QTest::addColumn<LoopbackReply>("reply");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("requests");
        QTest::newRow("not found") << LoopbackReply::json(404, {}) << coverAddress(kAsset, kVersion) << false << 404
                                   << 1;
        // The body is 4,194,305 bytes, one more than 4 MiB. The status stays 200 because the
        // server did answer.
        QTest::newRow("over 4 MiB") << LoopbackReply::raw(200, QByteArray(4 * 1024 * 1024 + 1, 'x'), "image/png")
                                    << coverAddress(kAsset, kVersion) << false << 200 << 1;
        // An address with a malformed version is turned down before anything is sent, hence status
        // 0 and no request, although a good reply is waiting. A load cancelled beforehand ends the
        // same way.
        QTest::newRow("version not a UUID")
            << coverReply(10, 10) << coverAddress(kAsset, QStringLiteral("7")) << false << 0 << 0;
        QTest::newRow("cancelled before the start")
            << coverReply(10, 10) << coverAddress(kAsset, kVersion) << true << 0 << 0;
    }

    void failedDownloadsComeBackAsTheyAre()
    {
        QFETCH(LoopbackReply, reply);
        QFETCH(QString, address);
        QFETCH(bool, cancelled);
        QFETCH(int, requests);
        server->route("GET", coverRoute(kAsset), reply);
        const CloudThumbnailResult result =
            loadCloudThumbnail(client->clone(), address, std::make_shared<std::atomic_bool>(cancelled));
        QVERIFY(!result.ok());
        // Failures must carry a message, even a cancelled load that never reached the server.
        QVERIFY(!result.error.isEmpty());
        QVERIFY(result.image.isNull());
        QTEST(result.status, "status");
        QCOMPARE(server->requests(coverRoute(kAsset)).size(), requests);
    }

    void onlyReadyVersionsWithThumbnailsAskForACover_data()
    {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("key");
        QTest::newRow("ready") << coverRecord(kAsset, readyVersion()) << coverAddress(kAsset, kVersion)
                               << kAsset + QLatin1Char('/') + kVersion;
        // The key is always the asset id, a slash and the version id, so without a version it ends
        // in the slash. Unlike the address, it is built for records that have no cover to load.
        QTest::newRow("no current version") << coverRecord(kAsset, {}) << QString() << kAsset + QLatin1Char('/');
        QTest::newRow("no thumbnail") << coverRecord(kAsset, versionWith(QStringLiteral("has_thumbnail"), false))
                                      << QString() << kAsset + QLatin1Char('/') + kVersion;
        // The text "true" does not count as the boolean true, so no cover is asked for.
        QTest::newRow("thumbnail flag as text")
            << coverRecord(kAsset, versionWith(QStringLiteral("has_thumbnail"), QStringLiteral("true"))) << QString()
            << kAsset + QLatin1Char('/') + kVersion;
        QTest::newRow("processing") << coverRecord(kAsset,
                                                   versionWith(QStringLiteral("status"), QStringLiteral("processing")))
                                    << QString() << kAsset + QLatin1Char('/') + kVersion;
        QTest::newRow("Ready in capitals")
            << coverRecord(kAsset, versionWith(QStringLiteral("status"), QStringLiteral("Ready"))) << QString()
            << kAsset + QLatin1Char('/') + kVersion;
        QTest::newRow("asset id not a UUID")
            << coverRecord(QStringLiteral("12"), readyVersion()) << QString() << QStringLiteral("12/") + kVersion;
        // QUuid would parse an id in braces, but the address accepts only the plain form. The key
        // takes the id over unchanged, braces included.
        QTest::newRow("version id not a UUID")
            << coverRecord(kAsset, readyVersion(QStringLiteral("{") + kVersion + "}")) << QString()
            << kAsset + QStringLiteral("/{") + kVersion + "}";
    }

    void onlyReadyVersionsWithThumbnailsAskForACover()
    {
        QFETCH(QJsonObject, record);
        QTEST(assetCoverPath(record), "address");
        QTEST(assetCoverKey(record), "key");
    }

    void placeholderCoversTheWholeImage()
    {
        const QImage image = coverPlaceholderImage(QStringLiteral("project"), QSize(96, 64));
        QCOMPARE(image.size(), QSize(96, 64));
        QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
        // The corner shows that the background reaches the edge of the image.
        QCOMPARE(image.pixelColor(0, 0), QColor(QStringLiteral("#233044")));
        QCOMPARE(image.pixelColor(48, 32), QColor(QStringLiteral("#c1d2e2"))); // the star's middle
        // A default QSize is invalid, and the placeholder answers it with a null image.
        QVERIFY(coverPlaceholderImage(QStringLiteral("project"), QSize()).isNull());
    }
};

ORVANE_TEST_MAIN(TestCloudThumbnails)
#include "tst_cloudthumbnails.moc"
