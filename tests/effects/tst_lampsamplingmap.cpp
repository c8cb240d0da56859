// Lamp sampling map: raster checks, the three ways of choosing pixels, failures and sampling.
#include "effects/LampSamplingMap.h"

#include "EffectTestSupport.h"

#include <QTest>

#include <thread>

// Builds sampling maps from small documents and reads frames through them. buildLampSamplingMap
// gives every lamp one raster pixel, taken from its design coordinates, its row and column, or a
// template mapping, and sampleFrame later reads those pixels from an image into one colour per
// lamp. The two report trouble differently: the builder returns an empty map and a message, while
// sampleFrame throws std::invalid_argument. The metatype declaration lets whole documents travel
// as a column of the refusal table.
Q_DECLARE_METATYPE(orvane::ProjectDocument)

using namespace orvane;
using namespace orvane::effecttest;

namespace {

// Shared by the refused rows of the raster table, so a bad side and a bad pixel total have to give
// the same text.
const QString RasterMessage = QStringLiteral("采样尺寸须为1至8192，总像素不超过16,777,216。");

// A document of the given lamps with an enabled profile carrying a template mapping whose
// positions are `pixels`, in a bitmap of `bitmap` pixels.
ProjectDocument templateDocument(const std::vector<QPointF>& lamps, const std::vector<QPointF>& pixels, QSize bitmap,
                                 int version)
{
    // `pixels` needs at least as many entries as `lamps`, since both are read with the same index.
    ProjectDocument document = documentWithLamps(lamps);
    auto mapping = std::make_shared<TemplateMapping>();
    mapping->version = version;
    mapping->pixelWidth = bitmap.width();
    mapping->pixelHeight = bitmap.height();
    for (std::size_t i = 0; i < lamps.size(); ++i) {
        // The ids count from 1 because the builder compares them with the lamps' own ids, and the
        // design position is stored beside the bitmap pixel so that a later move of the lamp can
        // be noticed.
        mapping->positions.push_back(
            TemplateMapping::Position{i + 1, lamps[i].x(), lamps[i].y(), pixels[i].x(), pixels[i].y()});
    }
    // The mapping hangs on the profile, so the profile has to be enabled and have a valid
    // rectangle. It is 100 x 50 whatever the bitmap size, which is why the bitmaps used in these
    // tests keep the ratio 2:1.
    document.samplingProfile.enabled = true;
    document.samplingProfile.left = 0;
    document.samplingProfile.top = 0;
    document.samplingProfile.width = 100;
    document.samplingProfile.height = 50;
    document.samplingProfile.templateMapping = mapping;
    return document;
}

QImage filledImage(QSize size, QColor color)
{
    // sampleFrame accepts this format; the refusal table shows that RGB32, ARGB32 and
    // premultiplied RGBA are turned down.
    QImage image(size, QImage::Format_RGBA8888);
    image.fill(color);
    return image;
}

// A failed build must leave nothing half done: no pixels, the (-1, -1) of a default QSize, no
// cache and an identity transform. A failing check here leaves just this helper and marks the test
// as failed; the caller goes on.
void verifyFailedMap(const LampSamplingMap& map)
{
    QVERIFY(map.samplePixels.empty());
    QCOMPARE(map.rasterSize, QSize(-1, -1));
    QVERIFY(!map.frameCache);
    QVERIFY(map.designToPixel.isIdentity());
}

} // namespace

class TestLampSamplingMap : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rasterSize_data();
    void rasterSize();
    void refusals_data();
    void refusals();
    void disabledProfileTakesLampBounds();
    void enabledProfileMarksLampsOutside();
    void gridCentreSnapsBothLampsToOneCell();
    void rowColumn_data();
    void rowColumn();
    void templatePixels_data();
    void templatePixels();
    void templateChecks_data();
    void templateChecks();
    void sampleComposesOverBlack_data();
    void sampleComposesOverBlack();
    void sampleRefusals_data();
    void sampleRefusals();
    void oneMapServesSeveralThreads();
};

void TestLampSamplingMap::rasterSize_data()
{
    QTest::addColumn<QSize>("raster");
    QTest::addColumn<bool>("accepted");
    // 8192 x 2048 is exactly 16,777,216 pixels, so the limit itself is allowed. One more row makes
    // 16,785,408.
    QTest::newRow("8192x2048") << QSize(8192, 2048) << true;
    QTest::newRow("1x1") << QSize(1, 1) << true;
    QTest::newRow("8192x2049 over the pixel total") << QSize(8192, 2049) << false;
    QTest::newRow("0x100") << QSize(0, 100) << false;
    QTest::newRow("100x-1") << QSize(100, -1) << false;
    // Just 8193 pixels in all, so it is the limit on one side that refuses it.
    QTest::newRow("8193x1") << QSize(8193, 1) << false;
}

void TestLampSamplingMap::rasterSize()
{
    QFETCH(QSize, raster);
    QFETCH(bool, accepted);
    const ProjectDocument document = documentWithLamps({{0, 0}, {10, 5}});
    // The old text shows that a successful build clears the message instead of leaving it as it
    // was.
    QString error = QStringLiteral("stale");
    const LampSamplingMap map = buildLampSamplingMap(document, raster, LampSamplingMode::DesignCoordinates, &error);
    if (accepted) {
        QVERIFY(error.isEmpty());
        QCOMPARE(map.rasterSize, raster);
        QCOMPARE(map.samplePixels.size(), std::size_t(2));
        // The map takes over the cache of the document it was built from, so both must compare
        // equal.
        QCOMPARE(map.frameCache, document.frameReadCache);
    } else {
        QCOMPARE(error, RasterMessage);
        verifyFailedMap(map);
    }
}

void TestLampSamplingMap::refusals_data()
{
    QTest::addColumn<ProjectDocument>("document");
    // The mode travels as a plain number and is cast back in the test: 0 is used for design
    // coordinates and 1 for row and column.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSize>("raster");
    QTest::addColumn<QString>("message");

    ProjectDocument backgroundOnly;
    backgroundOnly.mutableBackgroundPoints().push_back(lampAt(1, 1, 5, 5));
    QTest::newRow("background points are no output lamps")
        << backgroundOnly << 0 << QSize(10, 10)
        << QStringLiteral("请先导入具有端口灯点的DXF或工程；背景网格不是输出灯点。");

    QTest::newRow("radius 0") << documentWithLamps({{0, 0}}, 0) << 0 << QSize(10, 10)
                              << QStringLiteral("灯点坐标或半径无效。");
    QTest::newRow("NaN x") << documentWithLamps({{std::nan(""), 0}}) << 0 << QSize(10, 10)
                           << QStringLiteral("灯点坐标或半径无效。");

    // Enabling matters: the width of 0 is refused as part of a profile that is in use.
    ProjectDocument badProfile = documentWithLamps({{0, 0}});
    badProfile.samplingProfile.enabled = true;
    badProfile.samplingProfile.width = 0;
    QTest::newRow("enabled profile of width 0")
        << badProfile << 0 << QSize(10, 10) << QStringLiteral("采样映射参数无效。");

    // Row and column mode takes its pixels from the lamps' numbering, yet a bad profile must still
    // stop the build before any pixel is chosen.
    ProjectDocument rowColumnBadProfile = badProfile;
    QTest::newRow("the profile is checked in row/column mode too")
        << rowColumnBadProfile << 1 << QSize(10, 10) << QStringLiteral("采样映射参数无效。");

    // Position and radius are finite by themselves, so the lamp check passes. The right bound is
    // 1e308 + 1e308, which is past the largest double, about 1.8e308, and becomes infinity.
    QTest::newRow("bounds overflow") << documentWithLamps({{0, 0}, {1e308, 0}}, 1e308) << 0 << QSize(10, 10)
                                     << QStringLiteral("灯点边界无效。");

    // On a raster of one pixel this gives a scale of 1 / 1e12 = 1e-12 on both axes. That is a
    // finite number above zero, but the map is still refused as not invertible.
    ProjectDocument vanishing = documentWithLamps({{0, 0}});
    vanishing.samplingProfile.enabled = true;
    vanishing.samplingProfile.width = 1e12;
    vanishing.samplingProfile.height = 1e12;
    // The smallest positive width is a valid profile, but its scale overflows to infinity.
    ProjectDocument overflowing = documentWithLamps({{0, 0}});
    overflowing.samplingProfile.enabled = true;
    // 100 pixels over 5e-324 would be about 2e325, far beyond the range of a double.
    overflowing.samplingProfile.width = 5e-324;
    QTest::newRow("scale overflowing") << overflowing << 0 << QSize(100, 100)
                                       << QStringLiteral("设计坐标到视频像素的变换不可逆。");

    // Bitmap columns run from 0 and end below the width, so x = 100 is just outside a bitmap 100
    // wide.
    ProjectDocument badTemplate = templateDocument({{1, 2}}, {{100, 0}}, QSize(100, 50), 2);
    QTest::newRow("template position outside its bitmap")
        << badTemplate << 0 << QSize(100, 50) << QStringLiteral("底图映射配置无效，请重新导出底图。");
    // The mapping holds one position while the document now has two lamps. The count has a message
    // of its own, apart from the one for moved lamps.
    ProjectDocument extraLamp = templateDocument({{1, 2}}, {{10, 10}}, QSize(100, 50), 2);
    extraLamp.mutableGraphs()[0].points.push_back(lampAt(2, 2, 5, 5));
    QTest::newRow("lamp added after the template")
        << extraLamp << 0 << QSize(100, 50) << QStringLiteral("灯点数量已改变，请重新导出底图或加载匹配的映射配置。");
    // The lamp has not moved; the stored id 1 against 7 is enough to refuse it, because the
    // template ties pixels to ids as well as to places.
    ProjectDocument renumbered = templateDocument({{1, 2}}, {{10, 10}}, QSize(100, 50), 2);
    renumbered.mutableGraphs()[0].points[0].lampId = 7;
    QTest::newRow("lamp id differs") << renumbered << 0 << QSize(100, 50)
                                     << QStringLiteral("布灯位置或灯序已改变，请重新导出底图或加载匹配的映射配置。");

    QTest::newRow("scale below 1e-12") << vanishing << 0 << QSize(1, 1)
                                       << QStringLiteral("设计坐标到视频像素的变换不可逆。");
}

void TestLampSamplingMap::refusals()
{
    QFETCH(ProjectDocument, document);
    QFETCH(int, mode);
    QFETCH(QSize, raster);
    QFETCH(QString, message);
    QString error;
    const LampSamplingMap map = buildLampSamplingMap(document, raster, LampSamplingMode(mode), &error);
    QCOMPARE(error, message);
    verifyFailedMap(map);
    // A null error pointer is allowed.
    verifyFailedMap(buildLampSamplingMap(document, raster, LampSamplingMode(mode), nullptr));
}

void TestLampSamplingMap::disabledProfileTakesLampBounds()
{
    QString error;
    // With the profile disabled, the design rectangle is the lamp's own extent: 100 - 5 to 100 + 5
    // on both axes. Ten units on ten pixels is a scale of 1, so the centre falls on 100 - 95 = 5.
    const LampSamplingMap single = buildLampSamplingMap(documentWithLamps({{100, 100}}, 5), QSize(10, 10),
                                                        LampSamplingMode::DesignCoordinates, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(single.samplePixels, std::vector<QPoint>{QPoint(5, 5)});
    QCOMPARE(single.designRect, QRectF(95, 95, 10, 10));
    // Design y and pixel y grow the same way, so the bottom edge maps to 10, one past the last
    // pixel row 9.
    QCOMPARE(single.designToPixel.map(QPointF(95, 105)), QPointF(0, 10));

    // The lamps on the bounds' far edges clamp into the raster instead of falling out of it.
    const LampSamplingMap spread = buildLampSamplingMap(documentWithLamps({{0, 0}, {99, 0}, {0, 49}, {99, 49}}, 0.5),
                                                        QSize(100, 50), LampSamplingMode::DesignCoordinates, &error);
    // The radius widens the bounds to -0.5 to 99.5 and -0.5 to 49.5, again a scale of 1. The lamp
    // at 99 maps to 99.5 and takes pixel 99, the one at 0 maps to 0.5 and takes pixel 0.
    QCOMPARE(spread.samplePixels, (std::vector<QPoint>{QPoint(0, 0), QPoint(99, 0), QPoint(0, 49), QPoint(99, 49)}));
}

void TestLampSamplingMap::enabledProfileMarksLampsOutside()
{
    // Lamps before the rectangle, inside it and exactly on its right edge. The edge at 100 counts
    // as outside, since pixel 100 does not exist in a raster 100 wide.
    ProjectDocument document = documentWithLamps({{-5, 10}, {10, 10}, {100, 10}});
    SamplingProfile& profile = document.samplingProfile;
    profile.enabled = true;
    profile.left = 0;
    profile.top = 0;
    profile.width = 100;
    profile.height = 20;
    QString error;
    const LampSamplingMap map =
        buildLampSamplingMap(document, QSize(100, 20), LampSamplingMode::DesignCoordinates, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // A lamp outside is no error. It keeps its place in the list as (-1, -1), so that pixel i and
    // colour i go on belonging to lamp i.
    QCOMPARE(map.samplePixels, (std::vector<QPoint>{QPoint(-1, -1), QPoint(10, 10), QPoint(-1, -1)}));

    const AnimationFrame frame = map.sampleFrame(filledImage(QSize(100, 20), QColor(200, 100, 50)), 40);
    const std::vector<Color> colors = *frame.colors.colors();
    // Lamps marked as outside come out as opaque black and do not read the image.
    QCOMPARE(colors[0], (Color{0, 0, 0, 255, 0}));
    QCOMPARE(colors[1], (Color{200, 100, 50, 255, 0}));
    QCOMPARE(colors[2], (Color{0, 0, 0, 255, 0}));
}

void TestLampSamplingMap::gridCentreSnapsBothLampsToOneCell()
{
    // The expected pixels fit cells of 20 units at a scale of 1: 3 and 17 both lie between 0 and
    // 20 and take the centre 10, while 23 lies in the next cell and takes 30. The test sets
    // neither left and top nor a cell size, so these results depend on the values they have when
    // left alone.
    ProjectDocument document = documentWithLamps({{3, 3}, {17, 17}, {23, 3}});
    SamplingProfile& profile = document.samplingProfile;
    profile.enabled = true;
    profile.gridCenter = true;
    profile.width = 100;
    profile.height = 100;
    QString error;
    const LampSamplingMap map =
        buildLampSamplingMap(document, QSize(100, 100), LampSamplingMode::DesignCoordinates, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(map.samplePixels, (std::vector<QPoint>{QPoint(10, 10), QPoint(10, 10), QPoint(30, 10)}));
}

void TestLampSamplingMap::rowColumn_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QPoint>("pixel"); // (-1, -1): refused
    // Rows count upwards from the bottom while pixel y counts downwards: with 5 pixel rows, row 1
    // is y = 5 - 1 = 4 and row 5 is y = 0. Columns only lose the offset of 1.
    QTest::newRow("row 1 column 1 is bottom left") << 1 << 1 << QPoint(0, 4);
    QTest::newRow("row 5 column 10 is top right") << 5 << 10 << QPoint(9, 0);
    QTest::newRow("row 0") << 0 << 1 << QPoint(-1, -1);
    QTest::newRow("row 6") << 6 << 1 << QPoint(-1, -1);
    QTest::newRow("column 11") << 1 << 11 << QPoint(-1, -1);
}

void TestLampSamplingMap::rowColumn()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QPoint, pixel);
    ProjectDocument document = documentWithLamps({{0, 0}});
    // A reference into the document, so the row and column set below are the ones the builder
    // sees.
    LightPoint& lamp = document.mutableGraphs()[0].points[0];
    lamp.row = row;
    lamp.column = column;
    QString error;
    const LampSamplingMap map = buildLampSamplingMap(document, QSize(10, 5), LampSamplingMode::RowColumn, &error);
    // One lamp outside the numbering fails the whole map, unlike a lamp outside an enabled
    // profile, which is just marked.
    if (pixel.x() < 0) {
        QCOMPARE(error, QStringLiteral("行列模式要求从 1 编号且位于采样尺寸内；其他布灯请用设计坐标。"));
        verifyFailedMap(map);
    } else {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(map.samplePixels, std::vector<QPoint>{pixel});
    }
}

void TestLampSamplingMap::templatePixels_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QPointF>("bitmapPixel");
    QTest::addColumn<QSize>("raster");
    QTest::addColumn<QPoint>("sample");
    // Bitmap 100 x 50.
    QTest::newRow("version 1 samples the pixel centre") << 1 << QPointF(0, 0) << QSize(200, 100) << QPoint(1, 1);
    // Version 1 stores whole pixels and adds half a pixel before scaling: (0 + 0.5) x 200 / 100 =
    // 1. Version 2 stores the exact position, so 0 stays 0.
    QTest::newRow("version 2 floors the exact position") << 2 << QPointF(0, 0) << QSize(200, 100) << QPoint(0, 0);
    // 10.75 x 2 = 21.5 and 3.5 x 2 = 7; the fraction is dropped, not rounded.
    QTest::newRow("version 2 fraction") << 2 << QPointF(10.75, 3.5) << QSize(200, 100) << QPoint(21, 7);
    QTest::newRow("version 1 last pixel clamps") << 1 << QPointF(99, 49) << QSize(100, 50) << QPoint(99, 49);
    // Scaling down, 99.9 / 2 = 49.95 and 49.9 / 2 = 24.95 stay within the last column and row of
    // the smaller raster.
    QTest::newRow("half size") << 2 << QPointF(99.9, 49.9) << QSize(50, 25) << QPoint(49, 24);
}

void TestLampSamplingMap::templatePixels()
{
    QFETCH(int, version);
    QFETCH(QPointF, bitmapPixel);
    QFETCH(QSize, raster);
    QFETCH(QPoint, sample);
    const ProjectDocument document = templateDocument({{7, 9}}, {bitmapPixel}, QSize(100, 50), version);
    QString error;
    const LampSamplingMap map = buildLampSamplingMap(document, raster, LampSamplingMode::DesignCoordinates, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(map.samplePixels, std::vector<QPoint>{sample});
    // The design rectangle is the profile's, not the bounds of the single lamp.
    QCOMPARE(map.designRect, QRectF(0, 0, 100, 50));

    // Row/column mode never takes the template path.
    ProjectDocument rows = document;
    rows.mutableGraphs()[0].points[0].row = 1;
    rows.mutableGraphs()[0].points[0].column = 1;
    QCOMPARE(buildLampSamplingMap(rows, raster, LampSamplingMode::RowColumn, &error).samplePixels,
             std::vector<QPoint>{QPoint(0, raster.height() - 1)});
}

void TestLampSamplingMap::templateChecks_data()
{
    QTest::addColumn<QSize>("bitmap");
    QTest::addColumn<QSize>("raster");
    QTest::addColumn<double>("moveBy");
    QTest::addColumn<QString>("message");
    const QString aspect = QStringLiteral("视频比例与底图不一致，请按底图比例导出视频。");
    const QString moved = QStringLiteral("布灯位置或灯序已改变，请重新导出底图或加载匹配的映射配置。");
    // The height that fits a width of 1921 is 1921 x 500 / 1000 = 960.5, which no whole number
    // meets. Both neighbours, half a pixel away, must pass; 962 is 1.5 away and is refused.
    QTest::newRow("1921x960 is 0.5 from 960.5") << QSize(1000, 500) << QSize(1921, 960) << 0.0 << QString();
    QTest::newRow("1921x961") << QSize(1000, 500) << QSize(1921, 961) << 0.0 << QString();
    QTest::newRow("1921x962") << QSize(1000, 500) << QSize(1921, 962) << 0.0 << aspect;
    // The two moves enclose the tolerance for a design position: a difference of 5e-7 is taken as
    // rounding, 2e-6 as a real move.
    QTest::newRow("moved by 5e-7") << QSize(1000, 500) << QSize(1000, 500) << 5e-7 << QString();
    QTest::newRow("moved by 2e-6") << QSize(1000, 500) << QSize(1000, 500) << 2e-6 << moved;
}

void TestLampSamplingMap::templateChecks()
{
    QFETCH(QSize, bitmap);
    QFETCH(QSize, raster);
    QFETCH(double, moveBy);
    QFETCH(QString, message);
    ProjectDocument document = templateDocument({{1, 2}, {3, 4}}, {{10, 10}, {20, 20}}, bitmap, 2);
    // The mapping already holds its own copy of the old position, so this makes the lamp and the
    // template disagree by exactly `moveBy`.
    document.mutableGraphs()[0].points[1].y += moveBy;
    QString error;
    const LampSamplingMap map = buildLampSamplingMap(document, raster, LampSamplingMode::DesignCoordinates, &error);
    QCOMPARE(error, message);
    QCOMPARE(map.samplePixels.size(), message.isEmpty() ? std::size_t(2) : std::size_t(0));
}

void TestLampSamplingMap::sampleComposesOverBlack_data()
{
    QTest::addColumn<QColor>("pixel");
    QTest::addColumn<QColor>("sampled");
    // A channel becomes channel x alpha / 255, rounded to the nearest number: 128 x 128 / 255 is
    // 64.25 and gives 64.
    QTest::newRow("half alpha") << QColor(255, 128, 0, 128) << QColor(128, 64, 0);
    QTest::newRow("opaque") << QColor(1, 2, 254) << QColor(1, 2, 254);
    QTest::newRow("transparent white") << QColor(255, 255, 255, 0) << QColor(0, 0, 0);
    // At alpha 1 the channels are 0.01, 0.78 and 0.39. Cutting off the fraction would turn the
    // green into 0 instead of 1.
    QTest::newRow("rounding") << QColor(3, 200, 100, 1) << QColor(0, 1, 0);
}

void TestLampSamplingMap::sampleComposesOverBlack()
{
    QFETCH(QColor, pixel);
    QFETCH(QColor, sampled);
    const ProjectDocument document = documentWithLamps({{0, 0}, {4, 0}});
    QString error;
    const LampSamplingMap map =
        buildLampSamplingMap(document, QSize(5, 1), LampSamplingMode::DesignCoordinates, &error);
    QImage image = filledImage(QSize(5, 1), Qt::white);
    // The other pixels stay white, so the first lamp also shows that the tested colour does not
    // reach a lamp reading elsewhere.
    image.setPixelColor(4, 0, pixel);
    // 60000 is the longest duration accepted; the refusal table has 60001.
    const AnimationFrame frame = map.sampleFrame(image, 60000);
    QCOMPARE(frame.id, std::uint64_t(0));
    QCOMPARE(frame.durationMs, 60000u);
    QVERIFY(frame.colors.isResident());
    const std::vector<Color> colors = *frame.colors.colors();
    QCOMPARE(colors.size(), std::size_t(2));
    QCOMPARE(colors[0], (Color{255, 255, 255, 255, 0}));
    // The alpha of the result is 255 even for a transparent pixel, because the blending over black
    // has used it up.
    QCOMPARE(colors[1],
             (Color{std::uint8_t(sampled.red()), std::uint8_t(sampled.green()), std::uint8_t(sampled.blue()), 255, 0}));
}

void TestLampSamplingMap::sampleRefusals_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<int>("duration");
    QTest::addColumn<bool>("emptyMap");
    // Matches the map's raster of 8 x 4, and 40 is a valid duration, so a row with this image
    // breaks a single condition.
    const QImage good = filledImage(QSize(8, 4), Qt::red);
    QTest::newRow("duration 0") << good << 0 << false;
    QTest::newRow("duration 60001") << good << 60001 << false;
    QTest::newRow("other size") << filledImage(QSize(8, 5), Qt::red) << 40 << false;
    QTest::newRow("RGB32") << good.convertToFormat(QImage::Format_RGB32) << 40 << false;
    QTest::newRow("premultiplied") << good.convertToFormat(QImage::Format_RGBA8888_Premultiplied) << 40 << false;
    QTest::newRow("ARGB32") << good.convertToFormat(QImage::Format_ARGB32) << 40 << false;
    QTest::newRow("failed map") << good << 40 << true;
}

void TestLampSamplingMap::sampleRefusals()
{
    QFETCH(QImage, image);
    QFETCH(int, duration);
    QFETCH(bool, emptyMap);
    // Left as constructed, this is the same empty map that a failed build returns.
    LampSamplingMap map;
    if (!emptyMap)
        map = buildLampSamplingMap(documentWithLamps({{0, 0}}), QSize(8, 4), LampSamplingMode::DesignCoordinates,
                                   nullptr);
    try {
        map.sampleFrame(image, duration);
        // QFAIL returns from the test without throwing, so the catch below cannot swallow it.
        QFAIL("accepted");
    } catch (const std::invalid_argument& error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("Raster sample image, format or duration is invalid."));
    }
}

void TestLampSamplingMap::oneMapServesSeveralThreads()
{
    const ProjectDocument document = matrixDocument(20, 30, 3, 50);
    const LampSamplingMap map =
        buildLampSamplingMap(document, QSize(64, 48), LampSamplingMode::DesignCoordinates, nullptr);
    QImage image(64, 48, QImage::Format_RGBA8888);
    // The products stay within a colour channel (63 x 4 = 252, 47 x 5 = 235). Red depends on x
    // alone and green on y alone, so no two pixels look alike and a lamp reading the wrong one is
    // noticed.
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x)
            image.setPixelColor(x, y, QColor(x * 4, y * 5, (x + y) % 256));
    }
    const std::vector<Color> expected = *map.sampleFrame(image, 40).colors.colors();
    // Sized before the threads start and not resized afterwards, because every thread keeps a
    // pointer to its own element. The map and the image are shared and just read.
    std::vector<std::vector<Color>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&map, &image, out = &result] {
            // Each round overwrites the last result, so the comparison sees the final one; the
            // repeats make the threads overlap for longer.
            for (int i = 0; i < 50; ++i)
                *out = *map.sampleFrame(image, 40).colors.colors();
        });
    // Joining comes before any check: the results are complete only then, and a failing QVERIFY
    // would return and destroy threads still joinable, which ends the program.
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& result : results)
        QVERIFY(result == expected);
}

ORVANE_TEST_GUILESS_MAIN(TestLampSamplingMap)
#include "tst_lampsamplingmap.moc"
