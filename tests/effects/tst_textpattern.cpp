// Text patterns: the sampling grid, the two-level bitmap and its layout, and placed raster frames.
#include "effects/TextPattern.h"

#include "EffectTestSupport.h"
#include "effects/LampSamplingMap.h"
#include "effects/LocalTextDocument.h"
#include "effects/TextSamplingGrid.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

// QFETCH and addColumn need both types known to the meta-type system, because styles and documents
// are used as data columns. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(orvane::TextStyle)
Q_DECLARE_METATYPE(orvane::ProjectDocument)

using namespace orvane;
using namespace orvane::effecttest;

namespace {

// A size in pixels keeps the layout independent of the screen's resolution. If the family is not
// installed, Qt picks a substitute, and metricsOf then measures that same substitute, so the
// expected sizes still follow.
QFont pixelFont(int pixels)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    return font;
}

TextStyle styleOf(const QString& html, int pixels = 16)
{
    TextStyle style;
    style.html = html;
    style.font = pixelFont(pixels);
    style.background = Qt::black;
    return style;
}

// The font a glyph is measured with: the style's font with the text pattern's settings.
QFontMetricsF metricsOf(int pixels)
{
    QFont font = pixelFont(pixels);
    // The spacing is zero here because the layout tests add the style's letter spacing to the
    // positions themselves.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    font.setStyleStrategy(QFont::PreferAntialias);
    return QFontMetricsF(font);
}

// A glyph can reach beyond its advance, so the wider of the two measures counts, rounded up, plus
// two pixels. With an advance of 13.2 and a right edge of 13.9 the cell is 14 + 2 = 16 wide.
int cellWidthOf(const QFontMetricsF& m, const QString& text)
{
    const double advance = m.horizontalAdvance(text);
    return int(std::ceil(std::max(advance, m.boundingRect(text).right()))) + 2;
}

// Smallest rectangle holding the bitmap pixels of one colour.
QRect extentOf(const QImage& bitmap, QRgb colour)
{
    // Uniting a null rectangle with a pixel gives just that pixel, so the result stays empty when
    // the colour does not occur. An exact match is enough because the bitmap has two levels and no
    // blended edge colours.
    QRect extent;
    for (int y = 0; y < bitmap.height(); ++y) {
        for (int x = 0; x < bitmap.width(); ++x) {
            if (bitmap.pixel(x, y) == colour)
                extent |= QRect(x, y, 1, 1);
        }
    }
    return extent;
}

int opaqueCount(const QImage& bitmap)
{
    int count = 0;
    for (int y = 0; y < bitmap.height(); ++y) {
        for (int x = 0; x < bitmap.width(); ++x)
            count += qAlpha(bitmap.pixel(x, y)) == 255;
    }
    return count;
}

// A hand-made rendered text: a red bitmap of `bitmap` on a raster of `raster`.
RenderedText placed(QSize raster, QSize bitmap, int direction, bool loop, int step = 1)
{
    // The bitmap is filled by hand so that placement tests do not depend on fonts. The centre
    // setting keeps its default, which the start of (14, 3) in framePlacement_data relies on.
    RenderedText rendered;
    rendered.style = styleOf(QStringLiteral("x"));
    rendered.style.scrollDirection = direction;
    rendered.style.loop = loop;
    rendered.style.step = step;
    rendered.gridSize = raster;
    rendered.bitmap = QImage(bitmap, QImage::Format_ARGB32);
    rendered.bitmap.fill(Qt::red);
    rendered.valid = true;
    return rendered;
}

// Top-left corner of the red area of a frame, or (-100, -100) when none shows.
QPoint redCorner(const QImage& frame)
{
    // Scanning row by row meets the top-left pixel of a rectangle first. Only the visible part is
    // seen: a block whose left edge is at -3 reports x = 0.
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            if (frame.pixelColor(x, y) == QColor(Qt::red))
                return QPoint(x, y);
        }
    }
    return QPoint(-100, -100);
}

} // namespace

class TestTextPattern : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void gridFitsTheLamps();
    void gridKeepsTheProfileArea();
    void gridRefusals_data();
    void gridRefusals();
    void bitmapRefusals_data();
    void bitmapRefusals();
    void largestFontIsAccepted();
    void horizontalLayout();
    void verticalLayout();
    void thresholdDecidesCoverage();
    void nothingIsLoadedFromOutside();
    void framePlacement_data();
    void framePlacement();
    void loopingRepeatsAfterItsCycle();
    void frameIndexLimits();
};

void TestTextPattern::gridFitsTheLamps()
{
    const ProjectDocument source = documentWithLamps({{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}});
    const TextSamplingGrid grid = buildTextSamplingGrid(source, false);
    QVERIFY2(grid.error.isEmpty(), qPrintable(grid.error));
    QCOMPARE(grid.gridSize, QSize(5, 1));
    const SamplingProfile& profile = grid.document.samplingProfile;
    QVERIFY(profile.enabled);
    QCOMPARE(profile.gridStep, 10.0);
    // The area reaches half a step beyond the outer lamps: 0 - 5 = -5 on the left, and 40 + 10 =
    // 50 wide, which makes five cells of 10. The single row of lamps gets one step of height.
    QCOMPARE(profile.left, -5.0);
    QCOMPARE(profile.width, 50.0);
    QCOMPARE(profile.height, 10.0);
    QCOMPARE(grid.document.graphs, source.graphs);

    // Each raster pixel is one cell: the lamps sample consecutive pixels.
    const LampSamplingMap map =
        buildLampSamplingMap(grid.document, grid.gridSize, LampSamplingMode::DesignCoordinates, nullptr);
    // Lamps sit at cell centres, away from rounding at the borders: the lamp at x = 20 gives (20 +
    // 5) / 10 = 2.5, hence pixel 2.
    QCOMPARE(map.samplePixels,
             (std::vector<QPoint>{QPoint(0, 0), QPoint(1, 0), QPoint(2, 0), QPoint(3, 0), QPoint(4, 0)}));
}

void TestTextPattern::gridKeepsTheProfileArea()
{
    ProjectDocument source = documentWithLamps({{0, 0}, {10, 0}});
    source.samplingProfile.gridCenter = true;
    TextSamplingGrid grid = buildTextSamplingGrid(source, true);
    // Fitting these two lamps would give 2 x 1 by the rule in gridFitsTheLamps. Passing true takes
    // the area from the profile instead, and the centring flag is cleared in the result.
    QCOMPARE(grid.gridSize, QSize(32, 24));
    QVERIFY(!grid.document.samplingProfile.gridCenter);

    // An enabled profile is kept as it is, with its template mapping.
    auto mapping = std::make_shared<TemplateMapping>();
    mapping->pixelWidth = 10;
    mapping->pixelHeight = 10;
    mapping->positions = {{1, 0, 0, 0, 0}, {2, 10, 0, 5, 0}};
    // Starting from a fresh profile drops the gridCenter flag set above.
    source.samplingProfile = SamplingProfile{};
    source.samplingProfile.enabled = true;
    source.samplingProfile.width = 100;
    source.samplingProfile.height = 30;
    source.samplingProfile.gridStep = 10;
    source.samplingProfile.templateMapping = mapping;
    grid = buildTextSamplingGrid(source, true);
    // The size follows from the profile area over its step: 100 / 10 by 30 / 10, not from the
    // lamps or the mapping's 10 x 10 pixels.
    QCOMPARE(grid.gridSize, QSize(10, 3));
    QCOMPARE(grid.document.samplingProfile.templateMapping, source.samplingProfile.templateMapping);
}

void TestTextPattern::gridRefusals_data()
{
    QTest::addColumn<ProjectDocument>("source");
    QTest::addColumn<bool>("keepProfileArea");
    QTest::addColumn<QString>("message");
    const QString place = QStringLiteral("请先布灯，并设置有效的采样映射。");
    QTest::newRow("no lamps") << ProjectDocument{} << true << place;
    ProjectDocument badProfile = documentWithLamps({{0, 0}});
    // An enabled profile is checked before its area is used; a step of 0 would leave no cell size
    // to divide by.
    badProfile.samplingProfile.enabled = true;
    badProfile.samplingProfile.gridStep = 0;
    QTest::newRow("invalid profile") << badProfile << true << place;
    QTest::newRow("lamp not finite") << documentWithLamps({{0, 0}, {INFINITY, 0}}) << false
                                     << QStringLiteral("文字采样的灯节点坐标无效。");
    // The first two lamps bring the step down to 1, and the span of 4096 plus one step then needs
    // 4097 cells, one above the limit.
    QTest::newRow("4097 cells") << documentWithLamps({{0, 0}, {1, 0}, {4096, 0}}) << false
                                << QStringLiteral("文字采样网格超过4096，请调大格间距。");
}

void TestTextPattern::gridRefusals()
{
    QFETCH(ProjectDocument, source);
    QFETCH(bool, keepProfileArea);
    QFETCH(QString, message);
    const TextSamplingGrid grid = buildTextSamplingGrid(source, keepProfileArea);
    QCOMPARE(grid.error, message);
    // This is the value of a default-constructed QSize, so a refusal leaves no partly computed
    // grid behind.
    QCOMPARE(grid.gridSize, QSize(-1, -1));
}

void TestTextPattern::bitmapRefusals_data()
{
    QTest::addColumn<TextStyle>("style");
    QTest::addColumn<QSize>("grid");
    QTest::addColumn<QString>("message");
    const QString settings = QStringLiteral("文字设置超出支持范围。");
    const QString text = QStringLiteral("请输入1至16384个文字字符；不支持图片或嵌入对象。");
    const TextStyle good = styleOf(QStringLiteral("Hi"));
    // The style is reset to the good one before each further change, so that a row breaks a single
    // setting and its message can have no other cause.
    TextStyle s = good;
    QTest::newRow("grid 0 wide") << good << QSize(0, 8) << settings;
    // 8192 x 2048 is exactly 16,777,216, so the extra row of pixels takes the grid over the limit.
    QTest::newRow("grid over 16,777,216 pixels") << good << QSize(8192, 2049) << settings;
    s.html.clear();
    QTest::newRow("empty HTML") << s << QSize(8, 8) << settings;
    s = good;
    s.letterSpacing = 129;
    QTest::newRow("letter spacing 129") << s << QSize(8, 8) << settings;
    s = good;
    s.step = 65;
    QTest::newRow("step 65") << s << QSize(8, 8) << settings;
    s = good;
    s.scrollDirection = 5;
    QTest::newRow("direction 5") << s << QSize(8, 8) << settings;
    s = good;
    s.background = QColor();
    QTest::newRow("no background") << s << QSize(8, 8) << settings;
    // The HTML is not empty, so the settings check passes; the refusal comes from finding nothing
    // but blanks, no-break space included, in the parsed text.
    QTest::newRow("spaces only") << styleOf(QStringLiteral("<p>   &nbsp; </p>")) << QSize(8, 8) << text;
    QTest::newRow("embedded image") << styleOf(QStringLiteral("A<img src=\"data:image/png;base64,AAAA\">"))
                                    << QSize(8, 8) << text;
    QTest::newRow("16,385 characters") << styleOf(QString(16385, u'a')) << QSize(8, 8) << text;
    // At 96 dots per inch 800 points are about 1067 pixels, above the limit of 1024. The size
    // comes from the HTML, so checking the style's own font would not catch it.
    QTest::newRow("800 points") << styleOf(QStringLiteral("<span style=\"font-size:800pt\">A</span>")) << QSize(8, 8)
                                << QStringLiteral("字体像素高度必须在1至1024之间。");
    // 16,000 characters pass the text limit, but an average advance above 4.1 pixels already
    // exceeds 65,536, and a W at 16 pixels is far wider.
    s = styleOf(QString(16000, u'W'), 16);
    QTest::newRow("layout wider than 65,536") << s << QSize(8, 8) << QStringLiteral("文字排版尺寸过大。");
    // Two short lines keep the width below 65,536 as long as a W advances less than 1024 pixels,
    // so the area limit is what refuses this layout.
    s = styleOf(QString(64, u'W') + QStringLiteral("<br>") + QString(64, u'W'), 1000);
    QTest::newRow("bitmap over 16,777,216 pixels")
        << s << QSize(8, 8) << QStringLiteral("文字位图超过容量，请减少文字或字体大小。");
}

void TestTextPattern::bitmapRefusals()
{
    QFETCH(TextStyle, style);
    QFETCH(QSize, grid);
    QFETCH(QString, message);
    // Starting with other text proves that the refusal replaces what the caller's string held.
    QString error = QStringLiteral("stale");
    const RenderedText rendered = renderTextBitmap(style, grid, &error);
    QCOMPARE(error, message);
    QVERIFY(!rendered.valid);
    QVERIFY(rendered.bitmap.isNull());
}

void TestTextPattern::largestFontIsAccepted()
{
    // 768 points at 96 dots per inch are 768 x 96 / 72 = 1024 pixels, the largest size allowed.
    // The span overrides the style's 16 pixels, so the bitmap must be one line of the large font
    // high.
    TextStyle style = styleOf(QStringLiteral("<span style=\"font-size:768pt\">i</span>"));
    QString error;
    const RenderedText rendered = renderTextBitmap(style, QSize(8, 8), &error);
    QVERIFY2(rendered.valid, qPrintable(error));
    QCOMPARE(rendered.bitmap.height(), int(std::ceil(metricsOf(1024).height())));
}

void TestTextPattern::horizontalLayout()
{
    // Each letter has its own colour so that extentOf can find it separately in the finished
    // bitmap.
    TextStyle style = styleOf(QStringLiteral("<span style=\"color:#ff0000\">A</span><span style=\"color:#00ff00\">B"
                                             "</span><br><span style=\"color:#0000ff\">C</span>"),
                              20);
    style.letterSpacing = 2;
    style.lineSpacing = 3;
    QString error;
    const RenderedText rendered = renderTextBitmap(style, QSize(8, 8), &error);
    QVERIFY2(rendered.valid, qPrintable(error));
    QCOMPARE(rendered.bitmap.format(), QImage::Format_ARGB32);

    const QFontMetricsF m = metricsOf(20);
    // The next letter starts after the advance, rounded up and at least 1, plus the letter
    // spacing: an advance of 13.7 puts B at 14 + 2 = 16. The cell of A may be wider than that, so
    // neighbouring cells can overlap.
    const int advanceA = std::max(1, int(std::ceil(m.horizontalAdvance(QStringLiteral("A")))));
    const int xB = advanceA + 2;
    const int lineHeight = int(std::ceil(m.height())); // largest ascent plus largest descent
    const QRect a = extentOf(rendered.bitmap, qRgb(255, 0, 0));
    const QRect b = extentOf(rendered.bitmap, qRgb(0, 255, 0));
    const QRect c = extentOf(rendered.bitmap, qRgb(0, 0, 255));
    QVERIFY(!a.isEmpty() && !b.isEmpty() && !c.isEmpty());
    QVERIFY(a.left() >= 0 && a.right() < cellWidthOf(m, QStringLiteral("A")));
    QVERIFY(b.left() >= xB && b.right() < xB + cellWidthOf(m, QStringLiteral("B")));
    QVERIFY(c.left() < advanceA);
    // The second line starts one line spacing below the first line's bottom.
    QVERIFY(c.top() >= lineHeight + 3);
    QVERIFY(a.bottom() < lineHeight && b.bottom() < lineHeight);
    QVERIFY(rendered.bitmap.width() >= xB + cellWidthOf(m, QStringLiteral("B")));
    // The spacing stands between lines and not after the last one: a line height of 24 gives 2 x
    // 24 + 3 = 51.
    QCOMPARE(rendered.bitmap.height(), 2 * lineHeight + 3);
    // Untouched pixels stay transparent.
    QCOMPARE(rendered.bitmap.pixel(rendered.bitmap.width() - 1, lineHeight + 1), qRgba(0, 0, 0, 0));
}

void TestTextPattern::verticalLayout()
{
    TextStyle style = styleOf(QStringLiteral("<span style=\"color:#ff0000\">W</span><span style=\"color:#00ff00\">i"
                                             "</span><br><span style=\"color:#0000ff\">M</span>"),
                              20);
    // In vertical mode each line of text becomes a column. Letter spacing then separates letters
    // from top to bottom, and line spacing separates the columns.
    style.vertical = true;
    style.letterSpacing = 4;
    style.lineSpacing = 5;
    QString error;
    const RenderedText rendered = renderTextBitmap(style, QSize(8, 8), &error);
    QVERIFY2(rendered.valid, qPrintable(error));
    const QFontMetricsF m = metricsOf(20);
    const int height = int(std::ceil(m.height()));
    // The widest cell in the line sets the column width, here that of W, and the narrower i is
    // placed within it.
    const int columnWidth = std::max(cellWidthOf(m, QStringLiteral("W")), cellWidthOf(m, QStringLiteral("i")));
    const QRect w = extentOf(rendered.bitmap, qRgb(255, 0, 0));
    const QRect i = extentOf(rendered.bitmap, qRgb(0, 255, 0));
    const QRect second = extentOf(rendered.bitmap, qRgb(0, 0, 255));
    // Stacked downwards in one column, the narrow one centred in it.
    QVERIFY(w.bottom() < height);
    QVERIFY(i.top() >= height + 4);
    // Half of the spare width goes to the left: a column of 22 and a cell of 8 put the cell at 7.
    const int iLeft = (columnWidth - cellWidthOf(m, QStringLiteral("i"))) / 2;
    QVERIFY(i.left() >= iLeft && i.right() < iLeft + cellWidthOf(m, QStringLiteral("i")));
    // The next column starts one line spacing right of the first.
    QVERIFY(second.left() >= columnWidth + 5);
    // The taller column decides the height: two letters and one gap, while the second column holds
    // a single letter.
    QCOMPARE(rendered.bitmap.height(), 2 * height + 4);
}

void TestTextPattern::thresholdDecidesCoverage()
{
    TextStyle style = styleOf(QStringLiteral("Ag"), 24);
    // A glyph's antialiased edge has partial coverage. At threshold 0 such pixels count as text,
    // while at 255 they drop out and the fully covered inside remains, so the first bitmap must
    // have more opaque pixels.
    style.alphaThreshold = 0;
    const RenderedText any = renderTextBitmap(style, QSize(8, 8), nullptr);
    style.alphaThreshold = 255;
    const RenderedText full = renderTextBitmap(style, QSize(8, 8), nullptr);
    QVERIFY(any.valid && full.valid);
    QVERIFY(opaqueCount(full.bitmap) > 0);
    QVERIFY(opaqueCount(any.bitmap) > opaqueCount(full.bitmap));
    // Two levels only: every pixel is either transparent or fully opaque white.
    for (int y = 0; y < any.bitmap.height(); ++y) {
        for (int x = 0; x < any.bitmap.width(); ++x) {
            const QRgb p = any.bitmap.pixel(x, y);
            // White is the text colour when the HTML sets none, as in this style.
            QVERIFY(p == qRgba(0, 0, 0, 0) || p == qRgb(255, 255, 255));
        }
    }
}

void TestTextPattern::nothingIsLoadedFromOutside()
{
    // The style sheet really exists and can be read, so an uncoloured result cannot be explained
    // by a missing file. Closing it writes the rule to disk before the document is asked for it.
    QTemporaryDir dir;
    const QString css = dir.filePath(QStringLiteral("red.css"));
    QFile file(css);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("span { color: #ff0000; }");
    file.close();

    LocalTextDocument document;
    QVERIFY(document.resource(QTextDocument::StyleSheetResource, QUrl::fromLocalFile(css)).isNull());
    QVERIFY(
        document.resource(QTextDocument::ImageResource, QUrl(QStringLiteral("https://example.com/a.png"))).isNull());

    // The same file is now linked from the HTML, which tests the refusal through the whole
    // rendering path and not just through resource().
    const TextStyle style = styleOf(QStringLiteral("<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"%1\">"
                                                   "</head><body><span>H</span></body></html>")
                                        .arg(QUrl::fromLocalFile(css).toString()));
    const RenderedText rendered = renderTextBitmap(style, QSize(8, 8), nullptr);
    QVERIFY(rendered.valid);
    QVERIFY(extentOf(rendered.bitmap, qRgb(255, 0, 0)).isEmpty());
    // Without this check, a bitmap with no text drawn at all would also pass the test for red.
    QVERIFY(!extentOf(rendered.bitmap, qRgb(255, 255, 255)).isEmpty());
}

void TestTextPattern::framePlacement_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<bool>("loop");
    QTest::addColumn<int>("frame");
    QTest::addColumn<QPoint>("corner");
    // Raster 32 x 8, bitmap 4 x 2, centred: the start is (14, 3).
    QTest::newRow("static") << 0 << true << 7 << QPoint(14, 3);
    // Left of the start by one pixel per frame: 14 - 5 = 9.
    QTest::newRow("left") << 1 << false << 5 << QPoint(9, 3);
    // At 14 - 18 = -4 the block of width 4 has just left the raster. Adding the cycle of 32 + 4 =
    // 36 gives 32, which is just outside on the other side.
    QTest::newRow("left, looped just out at the right") << 1 << true << 18 << QPoint(-100, -100);
    // 14 - 19 = -5, and a cycle of 36 further on this is 31, so one column shows at the right
    // edge.
    QTest::newRow("left, coming in at the right") << 1 << true << 19 << QPoint(31, 3);
    QTest::newRow("right") << 2 << false << 3 << QPoint(17, 3);
    // 14 + 19 = 33 lies past the raster and wraps to 33 - 36 = -3; the block's last column shows
    // at x = 0.
    QTest::newRow("right, wrapped in at the left") << 2 << true << 19 << QPoint(0, 3);
    QTest::newRow("up") << 3 << false << 2 << QPoint(14, 1);
    // The vertical cycle is 8 + 2 = 10, so 3 + 6 = 9 wraps to -1 and the lower row of the block
    // shows at the top.
    QTest::newRow("down, wrapped to the top") << 4 << true << 6 << QPoint(14, 0);
}

void TestTextPattern::framePlacement()
{
    QFETCH(int, direction);
    QFETCH(bool, loop);
    QFETCH(int, frame);
    QFETCH(QPoint, corner);
    const RenderedText rendered = placed(QSize(32, 8), QSize(4, 2), direction, loop);
    const QImage image = renderTextFrame(rendered, frame);
    QCOMPARE(image.format(), QImage::Format_RGBA8888);
    QCOMPARE(image.size(), QSize(32, 8));
    // None of the placements covers the bottom-left pixel, so it must show the background.
    QCOMPARE(image.pixelColor(0, 7).rgb(), QColor(Qt::black).rgb());
    QCOMPARE(redCorner(image), corner);
}

void TestTextPattern::loopingRepeatsAfterItsCycle()
{
    const RenderedText rendered = placed(QSize(32, 4), QSize(16, 2), 1, true);
    // A full pass takes the raster width plus the bitmap width, 32 + 16, at one pixel per frame.
    // Frame 47 must still differ from frame 0, or the loop would show the same picture twice in a
    // row.
    QCOMPARE(textLoopCycle(rendered), 48);
    QCOMPARE(renderTextFrame(rendered, 48), renderTextFrame(rendered, 0));
    QVERIFY(renderTextFrame(rendered, 47) != renderTextFrame(rendered, 0));
    // Direction 3 moves vertically, so the heights count: (4 + 2) / 4 = 1.5, rounded up to 2.
    QCOMPARE(textLoopCycle(placed(QSize(32, 4), QSize(16, 2), 3, true, 4)), 2);
    QCOMPARE(textLoopCycle(placed(QSize(32, 4), QSize(16, 2), 0, true)), 1);
    QCOMPARE(textLoopCycle(placed(QSize(20, 4), QSize(37, 2), 1, true, 3)), 19); // ceil((37 + 20) / 3)
}

void TestTextPattern::frameIndexLimits()
{
    const RenderedText rendered = placed(QSize(8, 4), QSize(2, 2), 2, false);
    // The largest index is still accepted. Without looping the block is long gone by then, yet the
    // frame keeps the raster's size.
    QCOMPARE(renderTextFrame(rendered, 2000000).size(), QSize(8, 4));
    const QString invalid = QStringLiteral("文字帧编号无效。");
    QCOMPARE(thrownText([&] { renderTextFrame(rendered, 2000001); }), invalid);
    QCOMPARE(thrownText([&] { renderTextFrame(rendered, -1); }), invalid);
    RenderedText empty = rendered;
    // The valid flag stays set in this copy, so the null bitmap itself must lead to the refusal,
    // with the same message as a bad index.
    empty.bitmap = QImage();
    QCOMPARE(thrownText([&] { renderTextFrame(empty, 0); }), invalid);
}

ORVANE_TEST_MAIN(TestTextPattern)
#include "tst_textpattern.moc"
