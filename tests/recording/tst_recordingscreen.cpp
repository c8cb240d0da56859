// The X11 screen source under a real X server: a known picture captured in numbered frames with the pointer
// drawn in, the failures it reports, and captures that stop without a later status or frame.
#include "recording/RecordingScreen.h"

#include "recording/linux/CaptureThreads.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <mutex>
#include <vector>

using namespace orvane;

namespace {

// Collects the status texts a capture reports on its reader thread.
struct StatusLog {
    // Guards `texts`, which the capture's thread appends to while the test thread reads.
    std::mutex mutex;
    QStringList texts;

    // The returned function keeps a pointer to this log, so the log must outlive the capture. The
    // tests declare the log first, which destroys the capture before it.
    std::function<void(QString)> callback()
    {
        return [this](QString text) {
            std::lock_guard lock(mutex);
            texts << text;
        };
    }
    // Returns a copy taken under the lock, so a test can compare it while further texts arrive.
    QStringList snapshot()
    {
        std::lock_guard lock(mutex);
        return texts;
    }
};

// Four colour blocks, one per quarter.
class BlocksWidget : public QWidget {
public:
    // Without a frame the blocks fill the whole geometry, and on top no ordinary window covers the
    // colours the tests look for.
    BlocksWidget() { setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The right and lower blocks take what the halving leaves, so an odd width or height
        // leaves no unpainted strip.
        const int w = width() / 2;
        const int h = height() / 2;
        painter.fillRect(0, 0, w, h, QColor(220, 30, 30));
        painter.fillRect(w, 0, width() - w, h, QColor(30, 200, 40));
        painter.fillRect(0, h, w, height() - h, QColor(30, 40, 210));
        painter.fillRect(w, h, width() - w, height() - h, QColor(240, 230, 20));
    }
};

// Shows `blocks` over the region (100, 80) 200 × 120 of the primary screen; returns where it lies on the
// desktop (empty when it was not shown).
QRect showBlocks(BlocksWidget& blocks)
{
    // The window needs desktop coordinates, hence the screen's own corner is added. The capture is
    // given the same region relative to the screen, as (100, 80).
    const QRect area(QGuiApplication::primaryScreen()->geometry().topLeft() + QPoint(100, 80), QSize(200, 120));
    blocks.setGeometry(area);
    blocks.show();
    return QTest::qWaitForWindowExposed(&blocks) ? area : QRect();
}

// How long a test waits for the capture: far more than a loaded machine needs.
constexpr int WaitMs = 60000;

// Appends the frames `capture` took since the last call to `frames`; returns how many it holds.
std::size_t takeInto(RecordingScreen& capture, std::vector<CapturedFrame>& frames)
{
    // Frames are moved out of the returned batch, so repeated calls while polling gather one
    // sequence in the order taken.
    for (CapturedFrame& frame : capture.takeFrames())
        frames.push_back(std::move(frame));
    return frames.size();
}

// Allows each channel to be off by 8, so a red of 220 matches 212 to 228. Alpha is not compared.
bool near(QRgb actual, QColor expected)
{
    return qAbs(qRed(actual) - expected.red()) <= 8 && qAbs(qGreen(actual) - expected.green()) <= 8 &&
           qAbs(qBlue(actual) - expected.blue()) <= 8;
}

} // namespace

// The tests share no members. Each builds its own log and capture, starts it, polls frames and
// status texts together, then stops it and checks what remains.
class TestRecordingScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A skip here skips every test of the class.
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            QSKIP("needs an X11 display (QT_QPA_PLATFORM=xcb)");
    }

    // Runs after a test's locals are gone and waits for the capture threads to end, so that none
    // of them runs on into the next test.
    void cleanup() { QVERIFY(CaptureThreads::waitIdle(WaitMs)); }

    void capturesTheRegionsPicture()
    {
        BlocksWidget blocks;
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(!showBlocks(blocks).isEmpty());
        // An exposed window need not have its picture on the server's screen yet, so the painting
        // gets a moment.
        QTest::qWait(200);

        StatusLog log;
        const std::unique_ptr<RecordingScreen> capture = createRecordingScreen();
        QVERIFY(capture->takeFrames().empty());
        capture->start(screen, QRect(QPoint(100, 80), QSize(200, 120)), 10, log.callback());
        // Three frames, numbered in the capture's order.
        std::vector<CapturedFrame> frames;
        // A status text ends the wait as well, so a failed capture shows its message in the next
        // comparison instead of running into the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(takeInto(*capture, frames) >= 3 || !log.snapshot().isEmpty(), WaitMs);
        QCOMPARE(log.snapshot(), QStringList());
        // Numbers must rise but may leave gaps.
        for (std::size_t i = 1; i < frames.size(); ++i)
            QVERIFY(frames[i].index > frames[i - 1].index);
        const QImage frame = frames.back().image;
        QCOMPARE(frame.format(), QImage::Format_ARGB32);
        const qreal ratio = screen->devicePixelRatio();
        QCOMPARE(frame.size(), (QSize(200, 120) * ratio));
        // Takes logical coordinates within the region. With a ratio of 2, (50, 30), the middle of
        // the red block, reads pixel (100, 60).
        const auto at = [&](int x, int y) { return frame.pixel(int(x * ratio), int(y * ratio)); };
        QVERIFY(near(at(50, 30), QColor(220, 30, 30)));
        QVERIFY(near(at(150, 30), QColor(30, 200, 40)));
        QVERIFY(near(at(50, 90), QColor(30, 40, 210)));
        QVERIFY(near(at(150, 90), QColor(240, 230, 20)));
        capture->stop();
        QVERIFY(capture->takeFrames().empty());
        // Leaves time for a late status to arrive, which the last comparison would then show.
        QTest::qWait(300);
        QCOMPARE(log.snapshot(), QStringList());
    }

    // The pointer shows in the frames where it is, as the user sees it: over the red block it changes pixels
    // around its hot spot, away from the region it changes none.
    void thePointerIsDrawnIn_data()
    {
        QTest::addColumn<bool>("inside");
        QTest::newRow("over the region") << true;
        QTest::newRow("away from it") << false;
    }
    void thePointerIsDrawnIn()
    {
        QFETCH(bool, inside);
        BlocksWidget blocks;
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect area = showBlocks(blocks);
        QVERIFY(!area.isEmpty());
        const QPoint hotSpot(20, 20); // in the red block, which reaches to (100, 60)
        // Away means 200 beyond the lower right corner in both directions, so no part of an
        // ordinary pointer reaches the scanned square.
        QCursor::setPos(screen, inside ? area.topLeft() + hotSpot : area.bottomRight() + QPoint(200, 200));
        QTest::qWait(200);

        StatusLog log;
        const std::unique_ptr<RecordingScreen> capture = createRecordingScreen();
        capture->start(screen, QRect(QPoint(100, 80), QSize(200, 120)), 10, log.callback());
        std::vector<CapturedFrame> frames;
        QTRY_VERIFY_WITH_TIMEOUT(takeInto(*capture, frames) >= 1 || !log.snapshot().isEmpty(), WaitMs);
        QCOMPARE(log.snapshot(), QStringList());
        capture->stop();
        const QImage frame = frames.back().image;
        const qreal ratio = screen->devicePixelRatio();
        int changed = 0;
        // Scans 40 × 40 logical positions starting 8 before the hot spot, which is x and y from 12
        // to 51. All of them lie in the red block of 100 × 60, so any other colour must come from
        // the pointer.
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                if (!near(frame.pixel(int((hotSpot.x() + x - 8) * ratio), int((hotSpot.y() + y - 8) * ratio)),
                          QColor(220, 30, 30)))
                    ++changed;
            }
        }
        // The pointer's shape and size depend on the system, so one changed position is enough.
        if (inside)
            QVERIFY2(changed > 0, "no pointer in the frame");
        else
            QCOMPARE(changed, 0);
    }

    void stopRightAfterStartLeavesNothingBehind()
    {
        StatusLog log;
        const std::unique_ptr<RecordingScreen> capture = createRecordingScreen();
        // Repeats the shortest possible run, where stop() may come before the capture has
        // delivered anything.
        for (int round = 0; round < 10; ++round) {
            capture->start(QGuiApplication::primaryScreen(), QRect(0, 0, 64, 64), 30, log.callback());
            capture->stop();
        }
        // Only once the threads have ended can no frame or status still be on its way, so the
        // checks below come after this.
        QVERIFY(CaptureThreads::waitIdle(WaitMs));
        QVERIFY(capture->takeFrames().empty());
        QCOMPARE(log.snapshot(), QStringList());
    }

    void aRestartReplacesTheCapture()
    {
        StatusLog first;
        StatusLog second;
        const std::unique_ptr<RecordingScreen> capture = createRecordingScreen();
        capture->start(QGuiApplication::primaryScreen(), QRect(0, 0, 64, 64), 30, first.callback());
        // Started without a stop() in between. The separate logs show that neither the replaced
        // capture nor the new one reports a status.
        capture->start(QGuiApplication::primaryScreen(), QRect(0, 0, 32, 32), 30, second.callback());
        std::vector<CapturedFrame> frames;
        QTRY_VERIFY_WITH_TIMEOUT(takeInto(*capture, frames) > 0, WaitMs);
        // The smaller size tells the captures apart: 32 × 32 can only come from the second start.
        QCOMPARE(frames.back().image.size(), QSize(32, 32) * QGuiApplication::primaryScreen()->devicePixelRatio());
        capture.get()->stop();
        QCOMPARE(first.snapshot(), QStringList());
        QCOMPARE(second.snapshot(), QStringList());
    }

    void failuresAreReportedOnce_data()
    {
        QTest::addColumn<bool>("nullDisplay");
        QTest::addColumn<QRect>("region");
        QTest::addColumn<QByteArray>("display"); // replaces DISPLAY for the capture's connection
        QTest::addColumn<QString>("prefix");
        QTest::newRow("no display") << true << QRect(0, 0, 64, 64) << QByteArray() << "录制显示器已断开。";
        // Covers -500 up to -400 in both directions, so no pixel of it is on the screen.
        QTest::newRow("region off the screen")
            << false << QRect(-500, -500, 100, 100) << QByteArray() << "录制区域需在4K像素以内。";
        QTest::newRow("the display cannot be opened")
            << false << QRect(0, 0, 64, 64) << QByteArray(":4242") << "屏幕采集失败：";
    }
    void failuresAreReportedOnce()
    {
        QFETCH(bool, nullDisplay);
        QFETCH(QRect, region);
        QFETCH(QByteArray, display);
        QFETCH(QString, prefix);
        const QByteArray original = qgetenv("DISPLAY");
        // An empty value leaves the environment as it is, so only the last row redirects the
        // connection.
        if (!display.isEmpty())
            qputenv("DISPLAY", display);
        StatusLog log;
        const std::unique_ptr<RecordingScreen> capture = createRecordingScreen();
        capture->start(nullDisplay ? nullptr : QGuiApplication::primaryScreen(), region, 10, log.callback());
        // Put back as soon as start() returns, before any check can end the test early, so that
        // later tests find the real display.
        qputenv("DISPLAY", original);
        QTRY_VERIFY_WITH_TIMEOUT(!log.snapshot().isEmpty(), WaitMs);
        // A second report would arrive during this pause and fail the count below.
        QTest::qWait(200);
        const QStringList texts = log.snapshot();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.first().startsWith(prefix), qPrintable(texts.first()));
        // A text ending in the wide colon must go on with a reason; the other two prefixes are
        // full sentences.
        if (prefix.endsWith(u'：'))
            QVERIFY2(texts.first().size() > prefix.size(), "the reason follows");
        QVERIFY(capture->takeFrames().empty());
    }
};

ORVANE_TEST_MAIN(TestRecordingScreen)
#include "tst_recordingscreen.moc"
