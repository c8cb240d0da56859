// Avatar upload: file size and pixel limits (sparse and header-only fixtures), square crops, the
// multipart form, presets, file-name cleaning and one rotation after a 401.
#include "CloudTestFixtures.h"
#include "support/LoopbackCloudFixture.h"
#include "support/LoopbackHttpServer.h"
#include "support/ImageBytes.h"
#include "cloud/client/CloudClient.h"
#include "cloud/client/FormDataBody.h"

#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::testing;

namespace {

const QString kAvatar = QStringLiteral("/api/v1/me/avatar/");

// A `size` of -1 keeps the file as long as `bytes`; 0 or more sets the length afterwards. Empty
// bytes with 8388608 give a file of exactly 8 MiB that reads as zeros. The file closes on return,
// before the upload opens it.
void writeFile(const QString& path, const QByteArray& bytes, qint64 size = -1)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    if (size >= 0)
        QVERIFY(file.resize(size)); // sparse: no bytes are written
}

} // namespace

class TestCloudAvatar : public QObject, public testing::LoopbackCloudFixture {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> folder;

private Q_SLOTS:
    void init()
    {
        QVERIFY(startServer());
        connectClient();
        folder = std::make_unique<QTemporaryDir>();
    }

    // The client is stopped before its folder is deleted, so no upload still needs a file in it.
    void cleanup()
    {
        stopCloud();
        folder.reset();
    }

    void localChecks_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QRectF>("crop");
        QTest::addColumn<QString>("error");
        // The message tells which check refused. The rows show their order: file size, then format
        // and pixel count, then the crop, and last the sign-in. A row that is to reach a later
        // check must pass the earlier ones.
        const QString tooLarge = QStringLiteral("头像须为不超过 8 MiB 的 JPG、PNG 或 WebP。");
        const QString format = QStringLiteral("头像格式无效或超过 1600 万像素。");
        const QString outside = QStringLiteral("头像裁剪范围超出原图。");
        const QRectF square(0, 0, 10, 10);
        QTest::newRow("empty file") << QByteArray() << qint64(-1) << square << tooLarge;
        // 8 x 1024 x 1024 = 8388608 bytes is still allowed. The zeros are no image, so the format
        // message proves that the size check let the file through; one byte more brings the size
        // message.
        QTest::newRow("8 MiB passes the size check") << QByteArray() << qint64(8388608) << square << format;
        QTest::newRow("one byte more") << QByteArray() << qint64(8388609) << square << tooLarge;
        // 4000 x 4000 is exactly 16,000,000 pixels and gets as far as the crop message. The next
        // row has one column more, 16,004,000 pixels, and stops at the format.
        QTest::newRow("4000 by 4000 passes the pixel check")
            << headerOnlyPng(4000, 4000) << qint64(-1) << square << outside;
        QTest::newRow("4001 by 4000") << headerOnlyPng(4001, 4000) << qint64(-1) << square << format;
        const QByteArray png = encodedImage(200, 200, "PNG", Qt::red);
        // 100 by 101 lies inside the 200 by 200 picture, so its shape is what is wrong. In the
        // next row the shape is right, but 60 + 150 = 210 passes the right edge.
        QTest::newRow("not a square") << png << qint64(-1) << QRectF(0, 0, 100, 101) << outside;
        QTest::newRow("past the edge") << png << qint64(-1) << QRectF(60, 0, 150, 150) << outside;
        QTest::newRow("negative") << png << qint64(-1) << QRectF(-1, 0, 10, 10) << outside;
        QTest::newRow("fits, signed out")
            << png << qint64(-1) << QRectF(0, 0, 100.5, 100.5) << QStringLiteral("请先登录。");
    }

    void localChecks()
    {
        QFETCH(QByteArray, contents);
        QFETCH(qint64, size);
        QFETCH(QRectF, crop);
        QFETCH(QString, error);
        const QString path = folder->filePath(QStringLiteral("avatar.png"));
        writeFile(path, contents, size);
        const CloudResponse response = client->uploadAvatar(path, crop, QString());
        // Status 0 means that no HTTP answer was involved, and the empty request log confirms that
        // the refusal came before the network. This test does not sign in, which is why even the
        // valid crop ends in an error.
        QCOMPARE(response.status, 0);
        QCOMPARE(response.error, error);
        QVERIFY(server->requests().isEmpty());
        QCOMPARE(client->uploadAvatar(folder->filePath(QStringLiteral("missing.png")), crop, QString()).error,
                 QStringLiteral("头像须为不超过 8 MiB 的 JPG、PNG 或 WebP。"));
    }

    void croppedUpload()
    {
        QImage image(200, 200, QImage::Format_RGB32);
        image.fill(Qt::blue);
        const QString path = folder->filePath(QStringLiteral("my \"best\" face.png"));
        QVERIFY(image.save(path, "PNG"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Kept for the last check: the file travels whole and unchanged, and the crop goes along
        // only as numbers.
        const QByteArray bytes = file.readAll();

        QVERIFY(signIn(*client, *server));
        // Created after the sign-in, so signals from that are not counted. Neither the token
        // rotation nor the new avatar address may emit sessionChanged.
        QSignalSpy changed(client.get(), &CloudClient::sessionChanged);
        // The replies are used in turn: the first upload gets the 401, the client fetches access-2
        // from the refresh route, and the second upload gets the address.
        server->route("POST", kAvatar,
                      {LoopbackReply::json(401, {}),
                       LoopbackReply::json(200, {{QStringLiteral("avatar_url"), QStringLiteral("/media/a.png")}})});
        server->route("POST", QStringLiteral("/api/v1/auth/refresh/"),
                      LoopbackReply::json(200, tokenPair(QStringLiteral("access-2"), QStringLiteral("refresh-2"))));
        const CloudResponse response = client->uploadAvatar(path, QRectF(0, 0, 100.5, 100.5), QString());
        QVERIFY2(response.ok(), qPrintable(response.error));
        QCOMPARE(client->account().avatarUrl, QStringLiteral("/media/a.png"));
        QCOMPARE(changed.size(), 0);

        const QList<LoopbackRequest> uploads = server->requests(kAvatar);
        QCOMPARE(uploads.size(), 2);
        QCOMPARE(uploads.at(1).header("Authorization"), QByteArray("Bearer access-2"));
        // Read from the second attempt, which must carry the complete form again and not the rest
        // of a body already sent.
        const QList<LoopbackPart> parts = uploads.at(1).parts();
        QCOMPARE(parts.size(), 4);
        QCOMPARE(parts.at(0).header("Content-Disposition"), QByteArray("form-data; name=\"x\""));
        QCOMPARE(parts.at(0).body, QByteArray("0.000000"));
        QCOMPARE(parts.at(1).body, QByteArray("0.000000"));
        QCOMPARE(parts.at(2).header("Content-Disposition"), QByteArray("form-data; name=\"size\""));
        // A single number serves for width and height because the crop is square. Coordinates are
        // written with six decimals, so 100.5 becomes 100.500000.
        QCOMPARE(parts.at(2).body, QByteArray("100.500000"));
        QCOMPARE(parts.at(3).header("Content-Disposition"),
                 QByteArray("form-data; name=\"avatar\"; filename=\"my _best_ face.png\""));
        QCOMPARE(parts.at(3).header("Content-Type"), QByteArray("application/octet-stream"));
        QCOMPARE(parts.at(3).body, bytes);
    }

    void presetSendsOnlyItsName()
    {
        QVERIFY(signIn(*client, *server));
        server->route("POST", kAvatar, LoopbackReply::json(200, {{QStringLiteral("avatar_url"), QStringLiteral("p")}}));
        // A preset skips the file and crop checks: the missing file and the empty rectangle would
        // both be refused otherwise.
        const CloudResponse response =
            client->uploadAvatar(folder->filePath(QStringLiteral("never-opened.png")), QRectF(), QStringLiteral("猫"));
        QVERIFY2(response.ok(), qPrintable(response.error));
        const QList<LoopbackPart> parts = server->requests(kAvatar).first().parts();
        QCOMPARE(parts.size(), 1);
        QCOMPARE(parts.first().header("Content-Disposition"), QByteArray("form-data; name=\"preset\""));
        QCOMPARE(parts.first().body, QStringLiteral("猫").toUtf8());
    }

    void secondRefusalSignsOut()
    {
        QVERIFY(signIn(*client, *server));
        // Each upload attempt is refused, although the refresh itself succeeds. A 401 for the
        // fresh token is final: the caller gets it as the result and the session ends.
        server->route("POST", kAvatar, LoopbackReply::json(401, {}));
        server->route("POST", QStringLiteral("/api/v1/auth/refresh/"),
                      LoopbackReply::json(200, tokenPair(QStringLiteral("access-2"), QStringLiteral("refresh-2"))));
        const CloudResponse response = client->uploadAvatar(QString(), QRectF(), QStringLiteral("dog"));
        QCOMPARE(response.status, 401);
        QVERIFY(!client->isSignedIn());
    }

    void fileNameCleaning_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("clean");
        QTest::newRow("plain") << QStringLiteral("a.png") << QStringLiteral("a.png");
        // Carriage return, line feed, double quote and backslash each become one underscore, so
        // two stand between a and b. Left in, they could end the quoted file name or the header
        // line early.
        QTest::newRow("breaks") << QStringLiteral("a\r\nb\"c\\d.png") << QStringLiteral("a__b_c_d.png");
    }

    void fileNameCleaning()
    {
        QFETCH(QString, name);
        QFETCH(QString, clean);
        QCOMPARE(sanitizeFormFileName(name), clean);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestCloudAvatar)
#include "tst_cloudavatar.moc"
