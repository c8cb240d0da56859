// Palette video recipe: the project default, validation and frame drawing.
#include "effects/PaletteVideoRecipe.h"

#include "EffectTestSupport.h"
#include "effects/EffectDirection.h"

#include <QTest>

#include <functional>

using namespace orvane;
using namespace orvane::effecttest;

// Checks a palette video recipe from its creation to its pixels. defaultPaletteVideoRecipe derives
// one from a document, validatePaletteVideoRecipe throws on values out of range, and
// renderPaletteVideoFrame draws one frame in which colour bands enter at an edge or fill the whole
// picture. Most drawing tests ask for an image with one pixel per cell, so that expected colours
// can be written down cell by cell. The metatype declarations let colours and changes to a recipe
// travel as table columns.
Q_DECLARE_METATYPE(orvane::PaletteVideoRecipe)
Q_DECLARE_METATYPE(std::vector<orvane::Color>)
Q_DECLARE_METATYPE(std::function<void(orvane::PaletteVideoRecipe&)>)

namespace {

using Change = std::function<void(PaletteVideoRecipe&)>;

const Color P0{255, 0, 0, 255, 0};
const Color P1{0, 255, 0, 255, 0};
const Color P2{0, 0, 255, 255, 0};
const Color Black{0, 0, 0, 255, 0};

// The base for the validation and drawing tests. Direction, step, band width and fps keep the
// values of a new recipe, and verticalDirections relies on a step and a band width of 1. The video
// has two pixels per cell both ways: 20 / 10 and 8 / 4.
PaletteVideoRecipe validRecipe()
{
    PaletteVideoRecipe recipe;
    recipe.name = QStringLiteral("板");
    recipe.palette = {P0, P1, P2};
    recipe.columns = 10;
    recipe.rows = 4;
    recipe.frameCount = 30;
    recipe.width = 20;
    recipe.height = 8;
    recipe.bounds = QRectF(0, 0, 100, 40);
    return recipe;
}

Color pixelColor(const QImage& image, int x, int y)
{
    // Reads three bytes per pixel without converting, so the image must be RGB888. Going through
    // the scan line matters because QImage pads rows to 4 bytes: 7 pixels take 21 bytes but occupy
    // 24.
    const uchar* p = image.constScanLine(y) + 3 * x;
    return Color{p[0], p[1], p[2], 255, 0};
}

// Each pixel of a video frame of columns x rows pixels is one cell.
std::vector<Color> cellRow(const QImage& image, int row)
{
    std::vector<Color> colors;
    for (int x = 0; x < image.width(); ++x)
        colors.push_back(pixelColor(image, x, row));
    return colors;
}

} // namespace

class TestPaletteVideoRecipe : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaultRecipe_data();
    void defaultRecipe();
    void defaultRecipeRefusals();
    void validation_data();
    void validation();
    void bandsAdvanceByStep();
    void wholeColorHoldsEachColourForABand();
    void verticalDirections_data();
    void verticalDirections();
    void frameSizeAndRange();
};

void TestPaletteVideoRecipe::defaultRecipe_data()
{
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<QSize>("video");
    // Odd sides go up, not down, since validation refuses an odd width and rounding 1 down would
    // leave nothing.
    QTest::newRow("odd sides become even") << QSize(1023, 577) << QSize(1024, 578);
    QTest::newRow("1 x 1 becomes 2 x 2") << QSize(1, 1) << QSize(2, 2);
    QTest::newRow("even sides stay") << QSize(640, 480) << QSize(640, 480);
}

void TestPaletteVideoRecipe::defaultRecipe()
{
    QFETCH(QSize, canvas);
    QFETCH(QSize, video);
    // A template mapping fixes the animation canvas at the bitmap's size.
    ProjectDocument document = documentWithLamps({{0, 0}, {10, 0}, {20, 10}});
    document.canvas.spacing = 10;
    auto mapping = std::make_shared<TemplateMapping>();
    mapping->pixelWidth = canvas.width();
    mapping->pixelHeight = canvas.height();
    // The stored positions are all zero and do not match the lamps. Making a default recipe does
    // not mind, while buildLampSamplingMap would refuse them.
    for (std::uint64_t id = 1; id <= 3; ++id)
        mapping->positions.push_back(TemplateMapping::Position{id, 0, 0, 0, 0});
    document.samplingProfile.enabled = true;
    document.samplingProfile.left = -5;
    document.samplingProfile.top = -6;
    document.samplingProfile.width = 40;
    document.samplingProfile.height = 30;
    document.samplingProfile.templateMapping = mapping;

    const PaletteVideoRecipe recipe = defaultPaletteVideoRecipe(document);
    QCOMPARE(QSize(recipe.width, recipe.height), video);
    QCOMPARE(recipe.name, QStringLiteral("颜色板视频"));
    QCOMPARE(recipe.direction, int(ShiftLeft));
    QCOMPARE(recipe.palette, (std::vector<Color>{Black, P0, Black}));
    // The grid comes from the lamps at spacing 10: x from 0 to 20 gives 3 columns, y from 0 to 10
    // gives 2 rows. It has nothing to do with the size of the video.
    QCOMPARE(recipe.columns, 3);
    QCOMPARE(recipe.rows, 2);
    QCOMPARE(recipe.frameCount, 300);
    QCOMPARE(recipe.step, 1);
    QCOMPARE(recipe.bandWidth, 1);
    QCOMPARE(recipe.fps, 25);
    // The profile's rectangle is taken over as it is, although the lamps cover less.
    QCOMPARE(recipe.bounds, QRectF(-5, -6, 40, 30));
    QVERIFY(recipe.keepParameters);
}

void TestPaletteVideoRecipe::defaultRecipeRefusals()
{
    ProjectDocument backgroundOnly;
    backgroundOnly.mutableBackgroundPoints().push_back(lampAt(1, 1, 0, 0));
    QCOMPARE(thrownText([&] { defaultPaletteVideoRecipe(backgroundOnly); }),
             QStringLiteral("请先在设计区布点，再生成颜色板视频。"));

    // The lamps are so far apart that no grid is found at the document's own spacing.
    ProjectDocument noGrid = documentWithLamps({{0, 0}, {1e5, 0}});
    QCOMPARE(thrownText([&] { defaultPaletteVideoRecipe(noGrid); }),
             QStringLiteral("无法根据设计灯点建立颜色板移动网格。"));

    ProjectDocument badProfile = documentWithLamps({{0, 0}});
    badProfile.samplingProfile.enabled = true;
    badProfile.samplingProfile.width = -1;
    QCOMPARE(thrownText([&] { defaultPaletteVideoRecipe(badProfile); }),
             QStringLiteral("Invalid animation canvas mapping."));
}

void TestPaletteVideoRecipe::validation_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("message");
    // Two messages split the checks: the first covers palette, direction, frame count, step and
    // band width, the second covers size, bounds, name and fps.
    const QString motion = QStringLiteral("Invalid RGB palette video parameters.");
    const QString rest = QStringLiteral("Invalid palette video dimensions, bounds, name or FPS.");
    QTest::newRow("valid") << Change([](PaletteVideoRecipe&) {}) << QString();
    QTest::newRow("width 1921 is odd") << Change([](PaletteVideoRecipe& r) { r.width = 1921; }) << rest;
    // The length is counted in UTF-16 units, as QString does; 120 is still allowed.
    QTest::newRow("name of 121 units") << Change([](PaletteVideoRecipe& r) { r.name = QString(121, u'x'); }) << rest;
    QTest::newRow("name of 120 units") << Change([](PaletteVideoRecipe& r) { r.name = QString(120, u'x'); })
                                       << QString();
    QTest::newRow("name of spaces") << Change([](PaletteVideoRecipe& r) { r.name = QStringLiteral("   "); }) << rest;
    QTest::newRow("fps 121") << Change([](PaletteVideoRecipe& r) { r.fps = 121; }) << rest;
    QTest::newRow("bounds of width 0") << Change([](PaletteVideoRecipe& r) { r.bounds.setWidth(0); }) << rest;
    // QRectF::setX keeps the right edge in place, so the width becomes minus infinity along with
    // x.
    QTest::newRow("bounds not finite") << Change([](PaletteVideoRecipe& r) { r.bounds.setX(INFINITY); }) << rest;
    QTest::newRow("more than 16,777,216 pixels") << Change([](PaletteVideoRecipe& r) {
        // 8192 x 2050 is 16,793,600. As 8192 x 2048 meets the limit exactly and odd sides are
        // refused anyway, this is the next even height.
        r.width = 8192;
        r.height = 2050;
    }) << rest;
    QTest::newRow("empty palette") << Change([](PaletteVideoRecipe& r) { r.palette.clear(); }) << motion;
    QTest::newRow("4097 colours") << Change([](PaletteVideoRecipe& r) { r.palette.assign(4097, P0); }) << motion;
    QTest::newRow("palette colour with white") << Change([](PaletteVideoRecipe& r) { r.palette[1].w = 1; }) << motion;
    QTest::newRow("direction 5") << Change([](PaletteVideoRecipe& r) { r.direction = 5; }) << motion;
    QTest::newRow("frame count 100,001") << Change([](PaletteVideoRecipe& r) { r.frameCount = 100001; }) << motion;
    QTest::newRow("band width 0") << Change([](PaletteVideoRecipe& r) { r.bandWidth = 0; }) << motion;
    // Both groups are wrong here, an odd width and a step of 0; the expected text fixes which
    // check comes first.
    QTest::newRow("motion checked before size") << Change([](PaletteVideoRecipe& r) {
        r.width = 3;
        r.step = 0;
    }) << motion;
}

void TestPaletteVideoRecipe::validation()
{
    QFETCH(Change, change);
    QFETCH(QString, message);
    PaletteVideoRecipe recipe = validRecipe();
    change(recipe);
    // thrownText gives an empty string when nothing is thrown, which is what the valid rows
    // expect.
    QCOMPARE(thrownText([&] { validatePaletteVideoRecipe(recipe); }), message);
    // Drawing validates again, so a recipe that was never checked is refused with the same text.
    if (!message.isEmpty())
        QCOMPARE(thrownText([&] { renderPaletteVideoFrame(recipe, 0, QSize()); }), message);
}

void TestPaletteVideoRecipe::bandsAdvanceByStep()
{
    PaletteVideoRecipe recipe = validRecipe();
    recipe.direction = ShiftRight;
    recipe.step = 2;
    recipe.bandWidth = 3;
    const QSize cells(recipe.columns, recipe.rows);
    // Frame n has let in (n + 1) x step cells, so the first frame already shows 2. They belong to
    // the first band, which is 3 cells long; the rest stays black.
    const std::vector<Color> frame0 = cellRow(renderPaletteVideoFrame(recipe, 0, cells), 0);
    QCOMPARE(frame0, (std::vector<Color>{P0, P0, Black, Black, Black, Black, Black, Black, Black, Black}));
    const QImage image1 = renderPaletteVideoFrame(recipe, 1, cells);
    // Four cells are in now. Counting from the edge, cell x has index 4 - 1 - x, and index / 3
    // picks the colour: cell 0 has 3 / 3 = 1, P1, while cells 1 to 3 have 2, 1 and 0, P0.
    QCOMPARE(cellRow(image1, 0), (std::vector<Color>{P1, P0, P0, P0, Black, Black, Black, Black, Black, Black}));
    QCOMPARE(cellRow(image1, 3), cellRow(image1, 0));

    // Two pixels per cell at twice the size.
    const QImage wide = renderPaletteVideoFrame(recipe, 1, QSize(20, 2));
    QCOMPARE(pixelColor(wide, 0, 1), P1);
    QCOMPARE(pixelColor(wide, 1, 1), P1);
    QCOMPARE(pixelColor(wide, 2, 1), P0);
    // Pixel 8 is cell 4, the first one beyond the four that are filled.
    QCOMPARE(pixelColor(wide, 8, 0), Black);
}

void TestPaletteVideoRecipe::wholeColorHoldsEachColourForABand()
{
    PaletteVideoRecipe recipe = validRecipe();
    recipe.direction = WholeColor;
    recipe.bandWidth = 2;
    const QSize cells(recipe.columns, recipe.rows);
    // The colour index is frame / band width, wrapped at the palette's end: frame 5 gives 2, and
    // frame 6 gives 3, which is P0 again.
    const Color expected[] = {P0, P0, P1, P1, P2, P2, P0};
    for (int frame = 0; frame < 7; ++frame) {
        const QImage image = renderPaletteVideoFrame(recipe, std::uint64_t(frame), cells);
        for (int y = 0; y < image.height(); ++y)
            QCOMPARE(cellRow(image, y), std::vector<Color>(std::size_t(recipe.columns), expected[frame]));
    }
}

void TestPaletteVideoRecipe::verticalDirections_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<std::vector<Color>>("rowsOfFrame1"); // top row first
    // With a step of 1, two rows are filled in frame 1. The newest colour, P1, is at the entering
    // edge and P0 has moved one row on.
    QTest::newRow("up enters at the bottom") << int(ShiftUp) << std::vector<Color>{Black, Black, P0, P1};
    QTest::newRow("down enters at the top") << int(ShiftDown) << std::vector<Color>{P1, P0, Black, Black};
    QTest::newRow("left enters at the right") << int(ShiftLeft) << std::vector<Color>{P1, P1, P1, P1};
}

void TestPaletteVideoRecipe::verticalDirections()
{
    QFETCH(int, direction);
    QFETCH(std::vector<Color>, rowsOfFrame1);
    PaletteVideoRecipe recipe = validRecipe();
    recipe.direction = direction;
    const QImage image = renderPaletteVideoFrame(recipe, 1, QSize(recipe.columns, recipe.rows));
    // Column 9 is the edge where ShiftLeft enters, so its newest colour stands there in every row.
    for (int y = 0; y < recipe.rows; ++y)
        QCOMPARE(pixelColor(image, 9, y), rowsOfFrame1[std::size_t(y)]);
    // Rows are filled across their whole width.
    QCOMPARE(cellRow(image, 2).front(), direction == ShiftLeft ? Black : rowsOfFrame1[2]);
}

void TestPaletteVideoRecipe::frameSizeAndRange()
{
    const PaletteVideoRecipe recipe = validRecipe();
    // 29 is the last of 30 frames, counted from 0. A default QSize asks for the recipe's own size,
    // as does one with an empty side further down.
    const QImage own = renderPaletteVideoFrame(recipe, 29, QSize());
    QCOMPARE(own.size(), QSize(20, 8));
    QCOMPARE(own.format(), QImage::Format_RGB888);
    QCOMPARE(renderPaletteVideoFrame(recipe, 0, QSize(0, 50)).size(), QSize(20, 8));
    // A preview may have odd sides and fewer pixels than cells, though the recipe's own size may
    // not be odd.
    QCOMPARE(renderPaletteVideoFrame(recipe, 0, QSize(7, 3)).size(), QSize(7, 3));

    try {
        renderPaletteVideoFrame(recipe, 30, QSize());
        QFAIL("frame past the end accepted");
    } catch (const std::out_of_range& error) {
        // A wrong frame number has its own exception type. Neither type derives from the other, so
        // mixing them up would get past these handlers.
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Palette video frame or cell is out of range."));
    }
    // The first size is too long on one side; the second keeps both sides within 8192 but has
    // 16,785,408 pixels.
    for (const QSize size : {QSize(8193, 2), QSize(8192, 2049)}) {
        try {
            renderPaletteVideoFrame(recipe, 0, size);
            QFAIL("oversized preview accepted");
        } catch (const std::invalid_argument& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Invalid palette preview size."));
        }
    }
}

ORVANE_TEST_GUILESS_MAIN(TestPaletteVideoRecipe)
#include "tst_palettevideorecipe.moc"
