// Text pattern frames: checks, sampling of the placed raster frames, storage, preview and cancelling.
#include "effects/TextFrames.h"

#include "EffectTestSupport.h"
#include "effects/DirectionalEffect.h"
#include "jobs/GenerationControl.h"

#include <QGuiApplication>
#include <QStandardPaths>
#include <QTest>

#include <thread>

using namespace orvane;
using namespace orvane::effecttest;

namespace {

// Expected for each row of refusals_data, so a bad start frame or a map without lamps gives this
// same message, although the text names just the count, the duration and the capacity.
const QString CountText = QStringLiteral("文字生成失败：文字帧数或帧时长无效、或超出工程容量。");

// A 2 x 1 red block scrolling right through a raster of 8 x 1 with one lamp per pixel.
RenderedText redBlock()
{
    RenderedText rendered;
    rendered.style.background = Qt::blue;
    rendered.style.scrollDirection = 2;
    rendered.style.loop = true;
    // Uncentred, the block starts at x = 0, so frame n puts its left edge at n until it leaves the
    // raster. The loop takes 8 + 2 = 10 frames, the cycle expected in the summary of
    // oneFrameStaysResident.
    rendered.style.centre = false;
    rendered.style.step = 1;
    rendered.gridSize = QSize(8, 1);
    rendered.bitmap = QImage(2, 1, QImage::Format_ARGB32);
    rendered.bitmap.fill(Qt::red);
    rendered.valid = true;
    return rendered;
}

// The lamps form one row, 10 apart, whatever the raster height: 400 x 100 gives 400 lamps, not
// 40,000.
LampSamplingMap lampPerPixel(QSize raster)
{
    std::vector<QPointF> lamps;
    for (int x = 0; x < raster.width(); ++x)
        lamps.emplace_back(x * 10, 0);
    const ProjectDocument document = documentWithLamps(lamps, 5);
    return buildLampSamplingMap(document, raster, LampSamplingMode::DesignCoordinates, nullptr);
}

// Renders and samples one frame directly, without generateTextFrames, as the reference for the
// generated colours. The duration of 40 has no bearing on the comparison, as only the colours are
// kept.
std::vector<Color> expectedColours(const RenderedText& rendered, const LampSamplingMap& map, int frame)
{
    return copyFrameColors(map.sampleFrame(renderTextFrame(rendered, frame), 40).colors);
}

} // namespace

class TestTextFrames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void refusals_data();
    void refusals();
    void alreadyCanceled();
    void oneFrameStaysResident();
    void severalFramesAreStored();
    void cancelDuringTheRun();
    void failuresInsideTheRun();
};

void TestTextFrames::initTestCase()
{
    // Redirects the standard writable locations to test directories before the first test, so code
    // that looks up its paths there stays away from the user's own data.
    QStandardPaths::setTestModeEnabled(true);
}

void TestTextFrames::refusals_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("duration");
    QTest::addColumn<quint64>("capacity");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("emptyMap");
    // The capacity lies well above the count, so the frame limit alone causes the refusal. The
    // other rows likewise break one condition and keep the rest in range.
    QTest::newRow("100,001 frames") << 100001 << 40 << quint64(200000) << 0 << false;
    QTest::newRow("0 frames") << 0 << 40 << quint64(10) << 0 << false;
    QTest::newRow("capacity below the count") << 5 << 40 << quint64(4) << 0 << false;
    QTest::newRow("duration 0") << 5 << 0 << quint64(10) << 0 << false;
    QTest::newRow("duration 60001") << 5 << 60001 << quint64(10) << 0 << false;
    QTest::newRow("start 1,000,001") << 5 << 40 << quint64(10) << 1000001 << false;
    QTest::newRow("map without lamps") << 5 << 40 << quint64(10) << 0 << true;
}

void TestTextFrames::refusals()
{
    QFETCH(int, frames);
    QFETCH(int, duration);
    QFETCH(quint64, capacity);
    QFETCH(int, start);
    QFETCH(bool, emptyMap);
    const LampSamplingMap map = emptyMap ? LampSamplingMap{} : lampPerPixel(QSize(8, 1));
    GenerationControl control;
    const GeneratedFrames result = generateTextFrames(redBlock(), map, frames, duration, capacity, &control, start);
    QCOMPARE(result.error, CountText);
    QVERIFY(result.frames.empty());
    QVERIFY(result.preview.isNull());
    QVERIFY(!result.canceled);
    // A total still at 0 shows that the checks come before any progress is announced.
    QCOMPARE(control.total.load(), 0);
}

void TestTextFrames::alreadyCanceled()
{
    GenerationControl control;
    control.canceled = true;
    // Three frames within a capacity of 10 are valid, so the flag alone stops the run. Cancelling
    // is reported through canceled and leaves the error empty.
    const GeneratedFrames result = generateTextFrames(redBlock(), lampPerPixel(QSize(8, 1)), 3, 40, 10, &control, 0);
    QVERIFY(result.canceled);
    QVERIFY(result.frames.empty());
    QVERIFY(result.error.isEmpty());
}

void TestTextFrames::oneFrameStaysResident()
{
    const RenderedText rendered = redBlock();
    const LampSamplingMap map = lampPerPixel(QSize(8, 1));
    // A capacity equal to the count is accepted, and the control may be null. Start 3 means the
    // single frame and the preview both show the block at x = 3.
    const GeneratedFrames result = generateTextFrames(rendered, map, 1, 25, 1, nullptr, 3);
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(result.frames.size(), std::size_t(1));
    QVERIFY(result.frames[0].colors.isResident());
    QCOMPARE(result.frames[0].durationMs, 25u);
    QCOMPARE(result.preview, renderTextFrame(rendered, 3));
    QCOMPARE(copyFrameColors(result.frames[0].colors), expectedColours(rendered, map, 3));
    QCOMPARE(result.summary, QStringLiteral("采样：8×1；循环：10帧。偏移和间距单位为采样像素。"));
}

void TestTextFrames::severalFramesAreStored()
{
    const RenderedText rendered = redBlock();
    const LampSamplingMap map = lampPerPixel(QSize(8, 1));
    GenerationControl control;
    // Start 5 with 12 frames covers indices 5 to 16, past the cycle of 10, so the comparison below
    // includes the wrap: result 10 shows index 15, the same picture as index 5.
    const GeneratedFrames result = generateTextFrames(rendered, map, 12, 40, 100, &control, 5);
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(result.frames.size(), std::size_t(12));
    QCOMPARE(control.total.load(), 12);
    QCOMPARE(control.completed.load(), 12);
    QCOMPARE(result.preview, renderTextFrame(rendered, 5));
    for (int i = 0; i < 12; ++i) {
        QVERIFY(result.frames[std::size_t(i)].colors.isSourceBacked());
        QCOMPARE(copyFrameColors(result.frames[std::size_t(i)].colors), expectedColours(rendered, map, 5 + i));
    }
    // Frame 5 shows the block over lamps 5 and 6; the rest is the background composed over black.
    const std::vector<Color> first = copyFrameColors(result.frames[0].colors);
    QCOMPARE(first[5], (Color{255, 0, 0, 255, 0}));
    QCOMPARE(first[0], (Color{0, 0, 255, 255, 0}));

    // Static text has a cycle of one frame.
    RenderedText still = rendered;
    still.style.scrollDirection = 0;
    QCOMPARE(generateTextFrames(still, map, 2, 40, 2, nullptr, 0).summary,
             QStringLiteral("采样：8×1；循环：1帧。偏移和间距单位为采样像素。"));
}

void TestTextFrames::cancelDuringTheRun()
{
    RenderedText rendered = redBlock();
    rendered.gridSize = QSize(400, 100);
    const LampSamplingMap map = lampPerPixel(QSize(400, 100));
    GenerationControl control;
    // Waiting for five completed frames places the cancel inside the run, not before it as in
    // alreadyCanceled. The arguments passed below must get through the checks, or the count never
    // reaches five.
    std::thread canceller([&control] {
        while (control.completed.load() < 5)
            std::this_thread::yield();
        control.canceled = true;
    });
    const GeneratedFrames result = generateTextFrames(rendered, map, 20000, 40, 20000, &control, 0);
    // The join must precede the checks: a failed QVERIFY returns from the function, and destroying
    // a thread that is still joinable calls std::terminate.
    canceller.join();
    QVERIFY(result.canceled);
    QVERIFY(result.frames.empty());
    QVERIFY(result.preview.isNull());
    QVERIFY(control.completed.load() < 20000);
}

void TestTextFrames::failuresInsideTheRun()
{
    // A map made for another raster size: sampling refuses every frame.
    GeneratedFrames result = generateTextFrames(redBlock(), lampPerPixel(QSize(4, 1)), 3, 40, 10, nullptr, 0);
    // The reason given by the sampling step is passed on behind the text pattern's own prefix.
    QCOMPARE(result.error, QStringLiteral("文字生成失败：Raster sample image, format or duration is invalid."));
    QVERIFY(result.frames.empty());
    QVERIFY(result.preview.isNull());

    // A map without the project's frame cache cannot store frames.
    LampSamplingMap noCache = lampPerPixel(QSize(8, 1));
    noCache.frameCache.reset();
    result = generateTextFrames(redBlock(), noCache, 3, 40, 10, nullptr, 0);
    QCOMPARE(result.error, QStringLiteral("文字生成失败：Missing project frame cache"));
    QVERIFY(result.frames.empty());
    // One frame needs no store.
    QVERIFY(generateTextFrames(redBlock(), noCache, 1, 40, 10, nullptr, 0).error.isEmpty());
}

ORVANE_TEST_MAIN(TestTextFrames)
#include "tst_textframes.moc"
