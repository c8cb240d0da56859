// Directional effect editor rules: the request of a pass, the pass it leaves, the frame-count
// maximum, and the palette video preview size, playback interval and direction.
#include "effects/DirectionalEffectPasses.h"

#include "effects/PaletteVideoPreview.h"

#include <QTest>

using namespace orvane;

// Compares the results of free functions with tables of expected values. Qt Test runs a slot whose
// name ends in _data first, then the slot of the same base name once for each row it added. QFETCH
// takes the row's columns by name and type, so the two slots must agree on both. The request case
// chains two calls: settings and earlier passes become a request, and that request becomes a pass.
// The other cases are single calls, and the slots share no state.
class TestDirectionalEffectPasses : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requestFromSettings_data();
    void requestFromSettings();
    void frameCountMaximum_data();
    void frameCountMaximum();
    void previewSize_data();
    void previewSize();
    void playInterval_data();
    void playInterval();
    void recipeDirection_data();
    void recipeDirection();
};

void TestDirectionalEffectPasses::requestFromSettings_data()
{
    QTest::addColumn<int>("pressed");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<bool>("white");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("channelMode");
    QTest::newRow("shift down, RGB") << int(ShiftDown) << false << false << int(ShiftDown) << 1;
    // Whole mode wins over the pressed button: ShiftLeft goes in and WholeColor comes out. The
    // channel mode stays 1 because the white flag is off.
    QTest::newRow("whole area from the left button") << int(ShiftLeft) << true << false << int(WholeColor) << 1;
    QTest::newRow("white channel") << int(ShiftUp) << false << true << int(ShiftUp) << 2;
}

void TestDirectionalEffectPasses::requestFromSettings()
{
    QFETCH(int, pressed);
    QFETCH(bool, whole);
    QFETCH(bool, white);
    QFETCH(int, direction);
    QFETCH(int, channelMode);
    DirectionalEffectSettings settings;
    settings.pressedDirection = pressed;
    settings.wholeMode = whole;
    settings.whiteChannel = white;
    // The second colour carries white 9 even in the rows with channel mode 1. The palette is
    // expected back unchanged, so neither call may strip the white value.
    settings.palette = {Color{1, 2, 3, 255, 0}, Color{0, 0, 0, 255, 9}};
    settings.frameCount = 120;
    settings.frameDurationMs = 125;
    settings.rows = 4;
    settings.columns = 6;
    settings.effectIndex = 2;
    // The 50 frames here differ from the 120 in the settings, so the check on passes[0] shows that
    // the earlier pass was carried over untouched.
    const std::vector<DirectionalEffectPass> earlier{{ShiftLeft, {Color{9, 9, 9, 255, 0}}, 50, channelMode, 4, 6}};

    const DirectionalEffectRequest request = directionalEffectRequest(settings, earlier);
    QCOMPARE(request.direction, direction);
    QCOMPARE(request.channelMode, channelMode);
    QVERIFY(request.palette == settings.palette);
    QCOMPARE(request.frameCount, 120);
    QCOMPARE(request.frameDurationMs, 125);
    QCOMPARE(request.rows, 4);
    QCOMPARE(request.columns, 6);
    QCOMPARE(request.effectIndex, 2);
    QCOMPARE(request.passes.size(), std::size_t(1));
    QCOMPARE(request.passes[0].frameCount, 50);

    // Built from the request and not from the settings, so its direction is the resolved one,
    // WholeColor in the whole-area row.
    const DirectionalEffectPass pass = directionalEffectPass(request);
    QCOMPARE(pass.direction, direction);
    QVERIFY(pass.palette == settings.palette);
    QCOMPARE(pass.frameCount, 120);
    QCOMPARE(pass.channelMode, channelMode);
    QCOMPARE(pass.rows, 4);
    QCOMPARE(pass.columns, 6);
}

void TestDirectionalEffectPasses::frameCountMaximum_data()
{
    QTest::addColumn<quint64>("capacity");
    QTest::addColumn<quint64>("generated");
    QTest::addColumn<int>("maximum");
    QTest::newRow("fresh") << quint64(250) << quint64(0) << 250;
    QTest::newRow("after 100") << quint64(250) << quint64(100) << 150;
    // The maximum is capacity minus generated, held between 1 and 100,000. Here 250 - 250 leaves
    // 0, which is raised to 1.
    QTest::newRow("used up") << quint64(250) << quint64(250) << 1;
    QTest::newRow("no capacity") << quint64(0) << quint64(0) << 1;
    QTest::newRow("capped at 100,000") << quint64(5000000) << quint64(10) << 100000;
}

void TestDirectionalEffectPasses::frameCountMaximum()
{
    QFETCH(quint64, capacity);
    QFETCH(quint64, generated);
    QFETCH(int, maximum);
    QCOMPARE(directionalFrameCountMaximum(capacity, generated), maximum);
}

void TestDirectionalEffectPasses::previewSize_data()
{
    QTest::addColumn<QSize>("video");
    QTest::addColumn<QSize>("preview");
    // The preview fits a box of 420 x 160 and keeps the aspect ratio. Height limits this one: 1920
    // * 160 / 1080 is 284.4, cut to 284.
    QTest::newRow("1920 x 1080") << QSize(1920, 1080) << QSize(284, 160);
    // Width limits this one: 4000 shrinks to 420, and 200 * 420 / 4000 is 21.
    QTest::newRow("wide") << QSize(4000, 200) << QSize(420, 21);
    QTest::newRow("small grows") << QSize(20, 10) << QSize(320, 160);
    // The scaled width, 2 * 160 / 8192, is below one pixel and is raised to 1 so that the size is
    // not empty.
    QTest::newRow("very tall keeps a column") << QSize(2, 8192) << QSize(1, 160);
}

void TestDirectionalEffectPasses::previewSize()
{
    QFETCH(QSize, video);
    QFETCH(QSize, preview);
    QCOMPARE(paletteVideoPreviewSize(video.width(), video.height()), preview);
}

void TestDirectionalEffectPasses::playInterval_data()
{
    QTest::addColumn<int>("fps");
    QTest::addColumn<int>("interval");
    QTest::newRow("25") << 25 << 40;
    // 1000 / 120 is 8.3, and the interval is cut to 8 whole milliseconds.
    QTest::newRow("120") << 120 << 8;
    QTest::newRow("1") << 1 << 1000;
    QTest::newRow("30 rounds down") << 30 << 33;
}

void TestDirectionalEffectPasses::playInterval()
{
    QFETCH(int, fps);
    QFETCH(int, interval);
    QCOMPARE(paletteVideoPlayIntervalMs(fps), interval);
}

void TestDirectionalEffectPasses::recipeDirection_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<int>("direction");
    QTest::newRow("whole mode") << int(ShiftUp) << true << int(WholeColor);
    // WholeColor is not a direction of movement, so with whole mode off it falls back to
    // ShiftLeft.
    QTest::newRow("moving after whole") << int(WholeColor) << false << int(ShiftLeft);
    QTest::newRow("moving keeps the stored one") << int(ShiftDown) << false << int(ShiftDown);
}

void TestDirectionalEffectPasses::recipeDirection()
{
    QFETCH(int, stored);
    QFETCH(bool, whole);
    QFETCH(int, direction);
    QCOMPARE(paletteVideoDirection(stored, whole), direction);
}

ORVANE_TEST_GUILESS_MAIN(TestDirectionalEffectPasses)
#include "tst_directionaleffectpasses.moc"
