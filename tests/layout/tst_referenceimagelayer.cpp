// Reference-image layers: loading image files (limits, names, formats), mapping design points to
// pixels and two-point calibration, with small images written by the tests.
#include "layout/ReferenceImageLayer.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>
#include <numbers>

using namespace orvane;

Q_DECLARE_METATYPE(orvane::DesignLayer)

namespace {

// Encodes a blank image; 1-bit pixels keep large sizes small on disk and in memory.
QByteArray encodedImage(int width, int height, const char* format)
{
    QImage image(width, height, qstrcmp(format, "jpg") == 0 ? QImage::Format_RGB32 : QImage::Format_Mono);
    image.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        qFatal("cannot encode a %s test image", format);
    return bytes;
}

// A picture whose pixel data does not compress away, so cutting the file cuts into the pixels.
QByteArray noisyPng()
{
    QImage image(64, 64, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            state = state * 1103515245u + 12345u;
            image.setPixel(x, y, state >> 8);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write a test file");
    return path;
}

DesignLayer imageLayer(int width, int height, double x = 0, double y = 0, double scale = 1, double rotation = 0)
{
    DesignLayer layer;
    layer.id = "image-test";
    layer.kind = DesignLayer::ReferenceImageKind;
    layer.pixelWidth = width;
    layer.pixelHeight = height;
    layer.x = x;
    layer.y = y;
    layer.scale = scale;
    layer.rotation = rotation;
    return layer;
}

// Where pixel (u, v) of the layer lies in the design.
QPointF designPointOf(const DesignLayer& layer, double u, double v)
{
    const double phi = layer.rotation * std::numbers::pi / 180;
    const double dx = layer.scale * (u - layer.pixelWidth / 2.0);
    const double dy = layer.scale * (v - layer.pixelHeight / 2.0);
    return {layer.x + layer.scale * layer.pixelWidth / 2.0 + dx * std::cos(phi) - dy * std::sin(phi),
            layer.y + layer.scale * layer.pixelHeight / 2.0 + dx * std::sin(phi) + dy * std::cos(phi)};
}

QString errorOf(const ReferenceImageLoad& load)
{
    const QString* error = std::get_if<QString>(&load);
    return error ? *error : QString();
}

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

} // namespace

class TestReferenceImageLayer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loadedLayerFields_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("imageFormat");

        QTest::newRow("png") << "floor plan.png" << QByteArray("png") << "floor plan"
                             << ".png";
        QTest::newRow("upper-case JPEG") << "Photo.JPEG" << QByteArray("jpg") << "Photo"
                                         << ".jpg";
        QTest::newRow("jpg") << "facade.jpg" << QByteArray("jpg") << "facade"
                             << ".jpg";
        QTest::newRow("bmp") << "hall.BMP" << QByteArray("bmp") << "hall"
                             << ".bmp";
        QTest::newRow("last suffix only") << "plan.old.png" << QByteArray("png") << "plan.old"
                                          << ".png";
        QTest::newRow("two blanks") << "  .png" << QByteArray("png") << "底图"
                                    << ".png";
        QTest::newRow("suffix only") << ".png" << QByteArray("png") << "底图"
                                     << ".png";
        QTest::newRow("trimmed") << " stage left .png" << QByteArray("png") << "stage left"
                                 << ".png";
    }

    void loadedLayerFields()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, format);
        QFETCH(QString, name);
        QFETCH(QString, imageFormat);
        QTemporaryDir dir;
        const QByteArray bytes = encodedImage(40, 30, format.constData());
        const QString path = writeFile(dir, fileName, bytes);

        const ReferenceImageLoad load = loadReferenceImageLayer(path, {LayerSettings::defaultLampLayer()});
        QVERIFY2(std::holds_alternative<DesignLayer>(load), qPrintable(errorOf(load)));
        const DesignLayer& layer = std::get<DesignLayer>(load);
        QVERIFY(QRegularExpression("^image-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(QString::fromStdString(layer.id))
                    .hasMatch());
        QCOMPARE(QString::fromStdString(layer.name), name);
        QCOMPARE(layer.kind, DesignLayer::ReferenceImageKind);
        QVERIFY(layer.visible);
        QVERIFY(layer.locked);
        QCOMPARE(QString::fromStdString(layer.imageFormat), imageFormat);
        QVERIFY(layer.imageData);
        QCOMPARE(*layer.imageData, bytes);
        QCOMPARE(layer.pixelWidth, 40);
        QCOMPARE(layer.pixelHeight, 30);
        QCOMPARE(layer.x, 0.0);
        QCOMPARE(layer.y, 0.0);
        QCOMPARE(layer.scale, 1.0);
        QCOMPARE(layer.rotation, 0.0);
        QCOMPARE(layer.opacity, 0.5);
    }

    void twoImportsGetTheirOwnIds()
    {
        QTemporaryDir dir;
        const QString path = writeFile(dir, "plan.png", encodedImage(8, 8, "png"));
        const ReferenceImageLoad first = loadReferenceImageLayer(path, {});
        const ReferenceImageLoad second = loadReferenceImageLayer(path, {});
        QVERIFY(std::holds_alternative<DesignLayer>(first) && std::holds_alternative<DesignLayer>(second));
        QVERIFY(std::get<DesignLayer>(first).id != std::get<DesignLayer>(second).id);
        QCOMPARE(std::get<DesignLayer>(first).name, std::get<DesignLayer>(second).name);
    }

    // Each row is refused with its text; a row with an empty file name names a missing file.
    void refusals_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("existingLayers");
        QTest::addColumn<int>("existingImagePixels");
        QTest::addColumn<QString>("error");

        const QByteArray png = encodedImage(8, 8, "png");
        QTest::newRow("256 layers, checked before the file")
            << "missing.png" << QByteArray() << 256 << 0 << "设计图层数量已达 256 层上限。";
        QTest::newRow("gif") << "plan.gif" << png << 1 << 0 << "底图仅支持 PNG、JPG 和 BMP。";
        QTest::newRow("no suffix") << "plan" << png << 1 << 0 << "底图仅支持 PNG、JPG 和 BMP。";
        QTest::newRow("png before the last suffix")
            << "plan.png.txt" << png << 1 << 0 << "底图仅支持 PNG、JPG 和 BMP。";
        QTest::newRow("empty file") << "empty.png" << QByteArray() << 1 << 0 << "底图文件须介于 1 字节与 32 MiB 之间。";
        QTest::newRow("one byte over 32 MiB") << "big.png" << png + QByteArray(33554433 - png.size(), '\0') << 1 << 0
                                              << "底图文件须介于 1 字节与 32 MiB 之间。";
        QTest::newRow("16385 wide") << "wide.png" << encodedImage(16385, 10, "png") << 1 << 0
                                    << "底图像素尺寸超过支持范围。";
        QTest::newRow("16385 high") << "high.png" << encodedImage(10, 16385, "png") << 1 << 0
                                    << "底图像素尺寸超过支持范围。";
        QTest::newRow("36 million pixels")
            << "square.png" << encodedImage(6000, 6000, "png") << 1 << 0 << "底图像素尺寸超过支持范围。";
        QTest::newRow("not an image") << "notes.png" << QByteArray("plain text, not a picture") << 1 << 0
                                      << "底图像素尺寸超过支持范围。";
        QTest::newRow("40 M present, 30 M more")
            << "more.png" << encodedImage(6000, 5000, "png") << 1 << 40000000 << "工程底图总像素数超过 6400 万。";
        QTest::newRow("truncated pixel data") << "cut.png" << noisyPng().chopped(2000) << 1 << 0 << "底图解码失败：";
    }

    void refusals()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        QFETCH(int, existingLayers);
        QFETCH(int, existingImagePixels);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = fileName == "missing.png" ? dir.filePath(fileName) : writeFile(dir, fileName, bytes);
        std::vector<DesignLayer> layers(existingLayers, LayerSettings::defaultLampLayer());
        if (existingImagePixels > 0)
            layers.push_back(imageLayer(existingImagePixels / 5000, 5000));

        const QString message = errorOf(loadReferenceImageLayer(path, layers));
        if (error.endsWith(QStringLiteral("：")))
            QVERIFY2(message.startsWith(error) && message.size() > error.size(), qPrintable(message));
        else
            QCOMPARE(message, error);
    }

    void unreadableFileNamesTheReason()
    {
        QTemporaryDir dir;
        const QString message = errorOf(loadReferenceImageLayer(dir.filePath("missing.png"), {}));
        QVERIFY2(message.startsWith(QStringLiteral("无法读取底图：")) && message.size() > 7, qPrintable(message));
    }

    // The reader is bound to the suffix's format: a PNG named .bmp is refused at the size check
    // or when decoding, never read as a PNG.
    void contentMustMatchTheSuffix()
    {
        QTemporaryDir dir;
        const QString path = writeFile(dir, "plan.bmp", encodedImage(16, 16, "png"));
        const QString message = errorOf(loadReferenceImageLayer(path, {}));
        QVERIFY2(message == QStringLiteral("底图像素尺寸超过支持范围。") ||
                     message.startsWith(QStringLiteral("底图解码失败：")),
                 qPrintable(message));
    }

    void limitsAcceptTheirBoundaries_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("existingImagePixels");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");

        const QByteArray png = encodedImage(8, 8, "png");
        // Bytes after the image's end are kept but not decoded.
        QTest::newRow("exactly 32 MiB") << png + QByteArray(33554432 - png.size(), '\0') << 0 << 8 << 8;
        QTest::newRow("16384 x 1953") << encodedImage(16384, 1953, "png") << 0 << 16384 << 1953;
        QTest::newRow("40 M present, 24 M more") << encodedImage(6000, 4000, "png") << 40000000 << 6000 << 4000;
    }

    void limitsAcceptTheirBoundaries()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, existingImagePixels);
        QFETCH(int, width);
        QFETCH(int, height);
        QTemporaryDir dir;
        const QString path = writeFile(dir, "plan.png", bytes);
        std::vector<DesignLayer> layers{LayerSettings::defaultLampLayer()};
        if (existingImagePixels > 0)
            layers.push_back(imageLayer(existingImagePixels / 5000, 5000));

        const ReferenceImageLoad load = loadReferenceImageLayer(path, layers);
        QVERIFY2(std::holds_alternative<DesignLayer>(load), qPrintable(errorOf(load)));
        const DesignLayer& layer = std::get<DesignLayer>(load);
        QCOMPARE(layer.pixelWidth, width);
        QCOMPARE(layer.pixelHeight, height);
        QCOMPARE(layer.imageData->size(), bytes.size());
    }

    void pixelAt_data()
    {
        QTest::addColumn<DesignLayer>("layer");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("inside");
        QTest::addColumn<QPointF>("pixel");

        const DesignLayer plain = imageLayer(1000, 500);
        QTest::newRow("plain") << plain << QPointF(100, 100) << true << QPointF(100, 100);
        QTest::newRow("corner") << plain << QPointF(0, 0) << true << QPointF(0, 0);
        QTest::newRow("0.0005 left of the edge") << plain << QPointF(-0.0005, 10) << true << QPointF(-0.0005, 10);
        QTest::newRow("0.0005 past the far corner")
            << plain << QPointF(1000.0005, 500.0005) << true << QPointF(1000.0005, 500.0005);
        QTest::newRow("0.002 left of the edge") << plain << QPointF(-0.002, 10) << false << QPointF();
        QTest::newRow("0.002 below the edge") << plain << QPointF(10, 500.002) << false << QPointF();
        QTest::newRow("scaled and moved")
            << imageLayer(1000, 500, 10, 20, 2) << QPointF(210, 120) << true << QPointF(100, 50);
        // Turned by 90 degrees about its centre (500, 250): pixel (600, 250) lies at (500, 350).
        QTest::newRow("rotated") << imageLayer(1000, 500, 0, 0, 1, 90) << QPointF(500, 350) << true
                                 << QPointF(600, 250);
        QTest::newRow("rotated, outside")
            << imageLayer(1000, 500, 0, 0, 1, 90) << QPointF(900, 250) << false << QPointF();

        DesignLayer lamps = plain;
        lamps.kind = DesignLayer::LampKind;
        QTest::newRow("lamp layer") << lamps << QPointF(100, 100) << false << QPointF();
        QTest::newRow("zero width") << imageLayer(0, 500) << QPointF(0, 100) << false << QPointF();
        QTest::newRow("zero height") << imageLayer(1000, 0) << QPointF(100, 0) << false << QPointF();
        QTest::newRow("scale 0") << imageLayer(1000, 500, 0, 0, 0) << QPointF(0, 0) << false << QPointF();
        QTest::newRow("negative scale") << imageLayer(1000, 500, 0, 0, -1) << QPointF(-1, -1) << false << QPointF();
        QTest::newRow("infinite scale") << imageLayer(1000, 500, 0, 0, Inf) << QPointF(0, 0) << false << QPointF();
        QTest::newRow("rotation NaN") << imageLayer(1000, 500, 0, 0, 1, NaN) << QPointF(1, 1) << false << QPointF();
        QTest::newRow("position NaN") << imageLayer(1000, 500, NaN) << QPointF(1, 1) << false << QPointF();
        QTest::newRow("point NaN") << plain << QPointF(NaN, 1) << false << QPointF();
        QTest::newRow("point infinite") << plain << QPointF(1, Inf) << false << QPointF();
    }

    void pixelAt()
    {
        QFETCH(DesignLayer, layer);
        QFETCH(QPointF, point);
        QFETCH(bool, inside);
        QFETCH(QPointF, pixel);
        const std::optional<QPointF> found = referenceImagePixelAt(layer, point.x(), point.y());
        QCOMPARE(found.has_value(), inside);
        if (inside) {
            QVERIFY(std::abs(found->x() - pixel.x()) < 1e-9);
            QVERIFY(std::abs(found->y() - pixel.y()) < 1e-9);
        }
    }

    void calibrationKeepsTheFirstPoint()
    {
        DesignLayer layer = imageLayer(1000, 500);
        QCOMPARE(calibrateReferenceLayer(layer, 100, 100, 200, 100, 50), std::nullopt);
        QCOMPARE(layer.scale, 0.5);
        QCOMPARE(layer.x, 50.0);
        QCOMPARE(layer.y, 50.0);
        QCOMPARE(layer.rotation, 0.0);
        QCOMPARE(referenceImagePixelAt(layer, 100, 100), std::optional<QPointF>(QPointF(100, 100)));
    }

    void calibrationOfATurnedImage_data()
    {
        QTest::addColumn<double>("rotation");
        QTest::newRow("30 degrees") << 30.0;
        QTest::newRow("90 degrees") << 90.0;
        QTest::newRow("215.5 degrees") << 215.5;
    }

    // The turned image keeps its rotation; its picked pixels end up the real distance apart with
    // the first one where it was picked.
    void calibrationOfATurnedImage()
    {
        QFETCH(double, rotation);
        DesignLayer layer = imageLayer(800, 600, 30, -40, 2, rotation);
        const QPointF first = designPointOf(layer, 100, 150);
        const QPointF second = designPointOf(layer, 700, 420);
        QCOMPARE(calibrateReferenceLayer(layer, first.x(), first.y(), second.x(), second.y(), 123.5), std::nullopt);
        QCOMPARE(layer.rotation, rotation);
        const QPointF firstAfter = designPointOf(layer, 100, 150);
        const QPointF secondAfter = designPointOf(layer, 700, 420);
        QVERIFY(std::abs(firstAfter.x() - first.x()) < 1e-9 && std::abs(firstAfter.y() - first.y()) < 1e-9);
        QVERIFY(std::abs(std::hypot(secondAfter.x() - firstAfter.x(), secondAfter.y() - firstAfter.y()) - 123.5) <
                1e-9);
    }

    void calibrationRefusals_data()
    {
        QTest::addColumn<DesignLayer>("layer");
        QTest::addColumn<QPointF>("first");
        QTest::addColumn<QPointF>("second");
        QTest::addColumn<double>("distance");
        QTest::addColumn<QString>("error");

        const DesignLayer plain = imageLayer(1000, 500);
        const QString badDistance = "两点实际距离必须是有效正数。";
        const QString outside = "两个标定点必须在底图范围内。";
        QTest::newRow("distance 0") << plain << QPointF(100, 100) << QPointF(200, 100) << 0.0 << badDistance;
        QTest::newRow("negative distance") << plain << QPointF(100, 100) << QPointF(200, 100) << -5.0 << badDistance;
        QTest::newRow("distance 1.1e12") << plain << QPointF(100, 100) << QPointF(200, 100) << 1.1e12 << badDistance;
        QTest::newRow("distance NaN") << plain << QPointF(100, 100) << QPointF(200, 100) << NaN << badDistance;
        QTest::newRow("distance infinite") << plain << QPointF(100, 100) << QPointF(200, 100) << Inf << badDistance;
        QTest::newRow("first point outside") << plain << QPointF(-0.002, 100) << QPointF(200, 100) << 50.0 << outside;
        QTest::newRow("second point outside") << plain << QPointF(100, 100) << QPointF(200, 500.002) << 50.0 << outside;
        DesignLayer lamps = plain;
        lamps.kind = DesignLayer::LampKind;
        QTest::newRow("lamp layer") << lamps << QPointF(100, 100) << QPointF(200, 100) << 50.0 << outside;
        QTest::newRow("zero width") << imageLayer(0, 500) << QPointF(0, 100) << QPointF(0, 200) << 50.0 << outside;
        QTest::newRow("points 1e-7 apart")
            << plain << QPointF(100, 100) << QPointF(100 + 1e-7, 100) << 50.0 << "两个标定点必须不同。";
        QTest::newRow("scale 2e6") << plain << QPointF(100, 100) << QPointF(101, 100) << 2e6
                                   << "标定后的底图比例超出允许范围。";
        QTest::newRow("scale below 1e-6")
            << plain << QPointF(0, 100) << QPointF(1000, 100) << 9e-4 << "标定后的底图比例超出允许范围。";
        // At the far left of the allowed range, doubling the scale moves the corner past -1e12.
        QTest::newRow("position beyond 1e12") << imageLayer(1000, 500, -1e12) << QPointF(-1e12 + 900, 100)
                                              << QPointF(-1e12 + 800, 100) << 200.0 << "标定后的底图位置超出允许范围。";
    }

    void calibrationRefusals()
    {
        QFETCH(DesignLayer, layer);
        QFETCH(QPointF, first);
        QFETCH(QPointF, second);
        QFETCH(double, distance);
        QFETCH(QString, error);
        DesignLayer changed = layer;
        const std::optional<std::string> message =
            calibrateReferenceLayer(changed, first.x(), first.y(), second.x(), second.y(), distance);
        QCOMPARE(QString::fromStdString(message.value_or("")), error);
        QVERIFY(changed == layer);
    }

    // Exactly 1e12 passes the distance check; only a very large image can take it within the
    // scale limit (the calibration itself does not bound the pixel size).
    void distanceOfExactly1e12IsAccepted()
    {
        DesignLayer layer = imageLayer(2000000, 2000000);
        QCOMPARE(calibrateReferenceLayer(layer, 0, 0, 1.5e6, 0, 1e12), std::nullopt);
        QCOMPARE(layer.scale, 1e12 / 1.5e6);
        QCOMPARE(layer.x, 0.0);
        QCOMPARE(layer.y, 0.0);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestReferenceImageLayer)
#include "tst_referenceimagelayer.moc"
