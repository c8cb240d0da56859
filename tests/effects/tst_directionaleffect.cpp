// Directional effect generator: its checks in order, the motion across passes and layers, storage,
// progress, cancelling and agreement with palette video frames.
#include "effects/DirectionalEffect.h"

#include "EffectTestSupport.h"
#include "effects/PaletteVideoRecipe.h"
#include "jobs/GenerationControl.h"

#include <QStandardPaths>
#include <QTest>

#include <functional>
#include <thread>

using namespace orvane;
using namespace orvane::effecttest;

namespace {

using Change = std::function<void(ProjectDocument&, DirectionalEffectRequest&)>;

// Checks the directional effect generator on grids small enough to write out by hand. Most tests
// build a request, run generateDirectionalEffect on a row of four lamps and compare whole frames;
// some ask directionalCellColor for single cells instead. Earlier passes are handed over as
// descriptions made by passOf, not as frames, so the generator has to work out the picture they
// left. The colours differ in both red and W, so a wrong order or a lost white value shows in a
// comparison.
const Color P1{10, 0, 0, 255, 1};
const Color P2{20, 0, 0, 255, 2};
const Color P3{30, 0, 0, 255, 3};
const Color P4{40, 0, 0, 255, 4};
// What a cell shows before a colour has reached it: opaque, with W at 0 too.
const Color Black{0, 0, 0, 255, 0};

// Four lamps in a row, 10 apart at canvas spacing 10: a 1 x 4 grid.
ProjectDocument rowOfFour()
{
    // Lamp x divided by the spacing gives columns 0 to 3, which fits the 1 x 4 default of
    // request() exactly; one column fewer is refused in the checks.
    ProjectDocument document = documentWithLamps({{0, 0}, {10, 0}, {20, 0}, {30, 0}});
    document.canvas.spacing = 10;
    return document;
}

// A request that passes the checks on rowOfFour() as long as the arguments do. Channel mode 0
// moves RGB and W together; the layer test sets 1 for RGB and 2 for white.
DirectionalEffectRequest request(int direction, std::vector<Color> palette, int frames, int rows = 1, int columns = 4)
{
    DirectionalEffectRequest r;
    r.direction = direction;
    r.palette = std::move(palette);
    r.frameCount = frames;
    r.frameDurationMs = 40;
    r.rows = rows;
    r.columns = columns;
    r.channelMode = 0;
    return r;
}

// Turns a request into the record a later request keeps in its passes. Grid and channel mode are
// copied, so the record agrees with the request it came from until a test alters it. The request's
// own earlier passes are not carried over and must be listed again.
DirectionalEffectPass passOf(const DirectionalEffectRequest& r)
{
    return DirectionalEffectPass{r.direction, r.palette, r.frameCount, r.channelMode, r.rows, r.columns};
}

// Copies the colours out of every frame, so tests compare plain vectors whether a frame is
// resident or source-backed.
std::vector<std::vector<Color>> colours(const DirectionalEffectResult& result)
{
    std::vector<std::vector<Color>> frames;
    for (const AnimationFrame& frame : result.frames)
        frames.push_back(copyFrameColors(frame.colors));
    return frames;
}

} // namespace

// Needed for Change to be a column type in QFETCH; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Change)

class TestDirectionalEffect : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void checks_data();
    void checks();
    void shiftRightContinuesEarlierPasses();
    void layersMoveOnlyInTheirPasses();
    void wholeColorCyclesThePalette();
    void oneFrameStaysResidentLongerRunsAreStored();
    void progressAndNullControl();
    void cancelBeforeAndDuringTheRun();
    void storeFailureBecomesTheMessage();
    void paletteVideoFrameMatchesOnePass_data();
    void paletteVideoFrameMatchesOnePass();
};

void TestDirectionalEffect::initTestCase()
{
    // Sends the standard paths to Qt's test locations, so that files put there do not mix with the
    // user's own.
    QStandardPaths::setTestModeEnabled(true);
}

// Each row spoils a valid request or its document and names the message expected; an empty message
// means that generation must succeed. Since the texts are compared in full, a row also fixes which
// check speaks first when several would fail.
void TestDirectionalEffect::checks_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("message");
    auto row = [](const char* name, Change change, const char* message) {
        QTest::newRow(name) << change << QString::fromUtf8(message);
    };
    row(
        "valid", [](ProjectDocument&, DirectionalEffectRequest&) {}, "");
    row(
        "no lamps", [](ProjectDocument& d, DirectionalEffectRequest&) { d.mutableGraphs().clear(); }, "工程没有灯点。");
    row(
        "direction 5", [](ProjectDocument&, DirectionalEffectRequest& r) { r.direction = 5; },
        "效果动作或颜色通道无效。");
    row(
        "channel 3", [](ProjectDocument&, DirectionalEffectRequest& r) { r.channelMode = 3; },
        "效果动作或颜色通道无效。");
    row(
        "lamps too far apart for a grid",
        [](ProjectDocument& d, DirectionalEffectRequest&) { d.mutableGraphs()[0].points[3].x = 1e6; },
        "灯点坐标无法建立效果网格，或网格超出可用范围。");
    row(
        "whole colour needs no grid",
        [](ProjectDocument& d, DirectionalEffectRequest& r) {
            // The same distant lamp as in the row before, accepted here because one colour for all
            // lamps needs no position.
            d.mutableGraphs()[0].points[3].x = 1e6;
            r.direction = WholeColor;
        },
        "");
    const char* size = "效果网格不能小于灯点空间范围，单轴不得超过8192，总格数不得超过8,388,608。";
    row(
        "fewer columns than the lamps", [](ProjectDocument&, DirectionalEffectRequest& r) { r.columns = 3; }, size);
    row(
        "8193 rows", [](ProjectDocument&, DirectionalEffectRequest& r) { r.rows = 8193; }, size);
    row(
        "too many cells",
        [](ProjectDocument&, DirectionalEffectRequest& r) {
            // Each axis is within 8192, but 4096 x 4096 is 16,777,216 cells, twice the total
            // allowed.
            r.rows = 4096;
            r.columns = 4096;
        },
        size);
    row(
        "empty palette", [](ProjectDocument&, DirectionalEffectRequest& r) { r.palette.clear(); },
        "色板需要1至4096种颜色。");
    row(
        "4097 colours", [](ProjectDocument&, DirectionalEffectRequest& r) { r.palette.assign(4097, P1); },
        "色板需要1至4096种颜色。");
    // The second colour is changed, not the first, so a check of the first entry alone would not
    // pass.
    row(
        "colour not opaque", [](ProjectDocument&, DirectionalEffectRequest& r) { r.palette[1].a = 254; },
        "效果色板的透明度必须为不透明；白光 W 使用独立通道。");
    row(
        "duration 0", [](ProjectDocument&, DirectionalEffectRequest& r) { r.frameDurationMs = 0; },
        "帧时长超出允许范围。");
    row(
        "duration 60001", [](ProjectDocument&, DirectionalEffectRequest& r) { r.frameDurationMs = 60001; },
        "帧时长超出允许范围。");
    row(
        "0 frames", [](ProjectDocument&, DirectionalEffectRequest& r) { r.frameCount = 0; },
        "请求的帧数超出当前花样或工程容量。");
    row(
        "beyond the effect capacity", [](ProjectDocument&, DirectionalEffectRequest& r) { r.frameCount = 100001; },
        "请求的帧数超出当前花样或工程容量。");
    // An effect index that the document does not have is reported with the same text as a bad
    // frame count.
    row(
        "unknown effect", [](ProjectDocument&, DirectionalEffectRequest& r) { r.effectIndex = 3; },
        "请求的帧数超出当前花样或工程容量。");
    // Shared by four rows, each changing one field of a pass that otherwise matches the request:
    // rows, channel mode, frame count or direction.
    const char* mismatch = "此前生成动作与当前效果网格不一致。";
    row(
        "earlier pass on other rows",
        [](ProjectDocument&, DirectionalEffectRequest& r) {
            DirectionalEffectPass p = passOf(r);
            p.rows = 2;
            r.passes.push_back(p);
        },
        mismatch);
    row(
        "earlier pass in another channel mode",
        [](ProjectDocument&, DirectionalEffectRequest& r) {
            DirectionalEffectPass p = passOf(r);
            p.channelMode = 1;
            r.passes.push_back(p);
        },
        mismatch);
    row(
        "earlier pass of 0 frames",
        [](ProjectDocument&, DirectionalEffectRequest& r) {
            DirectionalEffectPass p = passOf(r);
            p.frameCount = 0;
            r.passes.push_back(p);
        },
        mismatch);
    row(
        "earlier pass direction 7",
        [](ProjectDocument&, DirectionalEffectRequest& r) {
            DirectionalEffectPass p = passOf(r);
            p.direction = 7;
            r.passes.push_back(p);
        },
        mismatch);
    row(
        "earlier passes beyond the capacity",
        [](ProjectDocument&, DirectionalEffectRequest& r) {
            DirectionalEffectPass p = passOf(r);
            p.frameCount = 60000;
            // Two passes of 60000 make 120000 frames. The earlier passes are added up on their own
            // first, which gives a different text from the next row's.
            r.passes = {p, p};
        },
        "此前生成帧数超出当前花样容量。");
    row(
        "this window's frames beyond the capacity",
        [](ProjectDocument&, DirectionalEffectRequest& r) {
            DirectionalEffectPass p = passOf(r);
            // 99999 earlier frames are accepted by themselves and so are 2 new ones, but together
            // they make 100001, the count refused above for a single request.
            p.frameCount = 99999;
            r.passes = {p};
            r.frameCount = 2;
        },
        "当前窗口累计生成帧数超出花样容量。");
}

void TestDirectionalEffect::checks()
{
    QFETCH(Change, change);
    QFETCH(QString, message);
    ProjectDocument document = rowOfFour();
    // The change is applied to a fresh document and request for every row, so no row sees what
    // another one did.
    DirectionalEffectRequest r = request(ShiftRight, {P1, P2}, 3);
    change(document, r);
    GenerationControl control;
    const DirectionalEffectResult result = generateDirectionalEffect(document, r, &control);
    QCOMPARE(result.message, message);
    // A refusal is not a cancellation: the message alone reports it, and no frames come with it.
    QVERIFY(!result.canceled);
    QCOMPARE(result.frames.size(), message.isEmpty() ? std::size_t(r.frameCount) : std::size_t(0));
}

void TestDirectionalEffect::shiftRightContinuesEarlierPasses()
{
    const ProjectDocument document = rowOfFour();
    DirectionalEffectRequest first = request(ShiftRight, {P1, P2, P3}, 3);
    const DirectionalEffectResult a = generateDirectionalEffect(document, first, nullptr);
    QVERIFY2(a.message.isEmpty(), qPrintable(a.message));
    // Each frame moves the picture one column to the right and puts the next palette colour in
    // column 0. Frame 1 shows P1 there; by frame 3, P1 has reached column 2 and the last column is
    // still black.
    QCOMPARE(colours(a),
             (std::vector<std::vector<Color>>{{P1, Black, Black, Black}, {P2, P1, Black, Black}, {P3, P2, P1, Black}}));

    DirectionalEffectRequest second = request(ShiftRight, {P4}, 1);
    // The frames of the first run are not passed in. The pass record is enough to rebuild P3, P2,
    // P1, black, and one more step with P4 gives P4, P3, P2, P1.
    second.passes = {passOf(first)};
    const DirectionalEffectResult b = generateDirectionalEffect(document, second, nullptr);
    QCOMPARE(colours(b), (std::vector<std::vector<Color>>{{P4, P3, P2, P1}}));

    // A left pass after them pushes the picture back out at the left edge.
    DirectionalEffectRequest third = request(ShiftLeft, {P2}, 2);
    // Passes are listed oldest first. From P4, P3, P2, P1 the first left step drops P4 and brings
    // P2 in at the right; the second drops P3 and brings in P2 again, as the palette has one
    // colour.
    third.passes = {passOf(first), passOf(second)};
    QCOMPARE(colours(generateDirectionalEffect(document, third, nullptr)),
             (std::vector<std::vector<Color>>{{P3, P2, P1, P2}, {P2, P1, P2, P2}}));
}

// The last argument of directionalCellColor chooses the layer, true for white and false for RGB. A
// layer is moved by the passes of its own channel mode and stands still during the others, so the
// RGB picture must be the same in all three white frames.
void TestDirectionalEffect::layersMoveOnlyInTheirPasses()
{
    DirectionalEffectRequest rgb = request(ShiftRight, {Color{1, 2, 3, 255, 0}, Color{4, 5, 6, 255, 0}}, 2);
    rgb.channelMode = 1;
    DirectionalEffectRequest white = request(ShiftLeft, {Color{0, 0, 0, 255, 90}}, 3);
    white.channelMode = 2;
    white.passes = {passOf(rgb)};
    for (int frame = 1; frame <= 3; ++frame) {
        // The RGB layer keeps the last frame of the RGB pass: (4,5,6), (1,2,3), black, black.
        QCOMPARE(directionalCellColor(white, frame, 0, 0, false).r, std::uint8_t(4));
        QCOMPARE(directionalCellColor(white, frame, 0, 1, false).b, std::uint8_t(3));
        QCOMPARE(directionalCellColor(white, frame, 0, 2, false), Black);
    }
    // The white layer enters at the right and moves left.
    QCOMPARE(directionalCellColor(white, 1, 0, 3, true).w, std::uint8_t(90));
    QCOMPARE(directionalCellColor(white, 1, 0, 2, true).w, std::uint8_t(0));
    // White enters at column 3 in frame 1 and moves one column per frame, so it reaches column 1
    // in frame 3.
    QCOMPARE(directionalCellColor(white, 3, 0, 1, true).w, std::uint8_t(90));
    // Before any white pass the white layer is black.
    QCOMPARE(directionalCellColor(rgb, 2, 0, 0, true), Black);

    // Generated frames take each layer from its own walk.
    DirectionalEffectRequest whiteAlone = white;
    // Without the RGB pass, RGB stays black in the generated frame and only W is set, in the last
    // column where a left shift begins.
    whiteAlone.passes.clear();
    const DirectionalEffectResult whiteOnly = generateDirectionalEffect(rowOfFour(), whiteAlone, nullptr);
    QCOMPARE(copyFrameColors(whiteOnly.frames[0].colors),
             (std::vector<Color>{Black, Black, Black, Color{0, 0, 0, 255, 90}}));
}

void TestDirectionalEffect::wholeColorCyclesThePalette()
{
    const ProjectDocument document = rowOfFour();
    const DirectionalEffectResult result =
        generateDirectionalEffect(document, request(WholeColor, {P1, P2}, 3), nullptr);
    QVERIFY2(result.message.isEmpty(), qPrintable(result.message));
    // The palette starts again when it runs out: with two colours, frame 3 shows P1 once more, on
    // all four lamps.
    QCOMPARE(colours(result), (std::vector<std::vector<Color>>{std::vector<Color>(4, P1), std::vector<Color>(4, P2),
                                                               std::vector<Color>(4, P1)}));
    // The frame index counts from 0 here, so 1 is the second frame and gives P2, whereas
    // directionalCellColor counts its frames from 1.
    QCOMPARE(wholeAreaColor(request(WholeColor, {P1, P2}, 3), 1), P2);
}

void TestDirectionalEffect::oneFrameStaysResidentLongerRunsAreStored()
{
    const ProjectDocument document = rowOfFour();
    const DirectionalEffectResult one = generateDirectionalEffect(document, request(ShiftLeft, {P1}, 1), nullptr);
    QCOMPARE(one.frames.size(), std::size_t(1));
    // A single frame keeps its colours in memory. From two frames on they are source-backed, the
    // first frame included, and must read back the same.
    QVERIFY(one.frames[0].colors.isResident());
    QCOMPARE(one.frames[0].durationMs, 40u);

    const DirectionalEffectResult two = generateDirectionalEffect(document, request(ShiftLeft, {P1, P2}, 2), nullptr);
    QCOMPARE(two.frames.size(), std::size_t(2));
    for (const AnimationFrame& frame : two.frames)
        QVERIFY(frame.colors.isSourceBacked());
    QCOMPARE(colours(two), (std::vector<std::vector<Color>>{{Black, Black, Black, P1}, {Black, Black, P1, P2}}));
}

void TestDirectionalEffect::progressAndNullControl()
{
    GenerationControl control;
    const DirectionalEffectResult result =
        generateDirectionalEffect(rowOfFour(), request(ShiftDown, {P1, P2}, 5), &control);
    QCOMPARE(result.frames.size(), std::size_t(5));
    QCOMPARE(control.total.load(), 5);
    // The total is the number of frames requested, and completed must have reached it when the
    // call returns.
    QCOMPARE(control.completed.load(), 5);
}

void TestDirectionalEffect::cancelBeforeAndDuringTheRun()
{
    // 22500 lamps over 1000 frames make the run long enough for another thread to cancel it on the
    // way.
    ProjectDocument big = matrixDocument(150, 150, 10, 1000);
    big.canvas.spacing = 10;
    const DirectionalEffectRequest r = request(ShiftRight, {P1, P2, P3}, 1000, 150, 150);

    GenerationControl before;
    before.canceled = true;
    DirectionalEffectResult result = generateDirectionalEffect(big, r, &before);
    QVERIFY(result.canceled);
    QVERIFY(result.frames.empty());
    // The empty message lets a caller tell a cancelled run from a refused one.
    QVERIFY(result.message.isEmpty());

    // Cancelled once ten frames are done: the run stops long before its thousandth frame.
    GenerationControl during;
    std::thread canceller([&during] {
        // The loop ends only after ten frames have been counted, so the request has to be one that
        // passes the checks and runs.
        while (during.completed.load() < 10)
            std::this_thread::yield();
        during.canceled = true;
    });
    result = generateDirectionalEffect(big, r, &during);
    // Joined before the checks, because a failing QVERIFY returns from the function and destroying
    // a thread that was not joined ends the program. The thread also holds a reference to the
    // control.
    canceller.join();
    QVERIFY(result.canceled);
    // Frames finished before the cancellation are dropped, not returned as a shorter result.
    QVERIFY(result.frames.empty());
    QVERIFY(result.message.isEmpty());
    // Only a range can be checked, as more frames may be finished before the generator notices the
    // flag.
    QVERIFY(during.completed.load() >= 10);
    QVERIFY(during.completed.load() < 1000);
}

void TestDirectionalEffect::storeFailureBecomesTheMessage()
{
    ProjectDocument document = rowOfFour();
    // Three frames have to be stored, which needs this cache; a single frame would stay in memory.
    // The failure must come back as a message, not as an exception or a cancellation.
    document.frameReadCache.reset();
    const DirectionalEffectResult result = generateDirectionalEffect(document, request(ShiftLeft, {P1}, 3), nullptr);
    QVERIFY(result.frames.empty());
    QVERIFY(!result.canceled);
    QCOMPARE(result.message, QStringLiteral("Missing project frame cache"));
}

void TestDirectionalEffect::paletteVideoFrameMatchesOnePass_data()
{
    QTest::addColumn<int>("direction");
    // Relies on the directions being consecutive integers with WholeColor as the last one.
    for (int d = ShiftLeft; d <= WholeColor; ++d)
        QTest::addRow("direction %d", d) << d;
}

void TestDirectionalEffect::paletteVideoFrameMatchesOnePass()
{
    QFETCH(int, direction);
    // With step 1 and band width 1, video frame n shows what frame n + 1 of one pass shows, with
    // one video pixel per cell.
    PaletteVideoRecipe video;
    video.name = QStringLiteral("v");
    video.direction = direction;
    // W is 0 throughout because a video pixel has only three channels to compare.
    video.palette = {Color{200, 0, 0, 255, 0}, Color{0, 200, 0, 255, 0}, Color{0, 0, 200, 255, 0}};
    video.columns = 6;
    video.rows = 4;
    video.frameCount = 12;
    video.width = 6;
    video.height = 4;
    // Bounds, pixel size and grid are all 6 x 4, which is what gives each cell exactly one pixel.
    video.bounds = QRectF(0, 0, 6, 4);
    DirectionalEffectRequest pass = request(direction, video.palette, 1, 4, 6);
    for (int n = 0; n < video.frameCount; ++n) {
        const QImage image = renderPaletteVideoFrame(video, std::uint64_t(n), QSize());
        // Makes the frame asked for the last one of the pass: video frame 0 is compared with frame
        // 1 of 1, and video frame 11 with frame 12 of 12.
        pass.frameCount = n + 1;
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 6; ++column) {
                const Color cell = directionalCellColor(pass, n + 1, row, column, false);
                // Three bytes per pixel, in the order red, green, blue. The row is fetched by
                // constScanLine because QImage pads its lines to four bytes: 6 pixels take 18
                // bytes, but the next line starts after 20.
                const uchar* pixel = image.constScanLine(row) + 3 * column;
                QCOMPARE((Color{pixel[0], pixel[1], pixel[2], 255, 0}), cell);
            }
        }
    }
}

ORVANE_TEST_GUILESS_MAIN(TestDirectionalEffect)
#include "tst_directionaleffect.moc"
