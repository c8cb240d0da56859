// The screen capture's frames come at the rate asked for, whatever rate ffmpeg guesses for the grab: the
// capture's own arguments run by the bundled ffmpeg on inputs of other rates.
#include "recording/linux/ScreenCaptureArguments.h"

#include "media/MediaTools.h"

#include <QProcess>
#include <QTest>

using namespace orvane;

class TestScreenCaptureRate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (findBundledTool(QStringLiteral("ffmpeg")).isEmpty())
            QSKIP("the bundled ffmpeg is missing beside the test");
    }

    void framesComeAtTheRateAskedFor_data()
    {
        QTest::addColumn<QString>("inputRate");
        QTest::addColumn<int>("fps");
        // A grab that starts late delivers its first frames in a burst, and ffmpeg takes their spacing for the
        // input's rate.
        QTest::newRow("input twice as fast") << QStringLiteral("50") << 25;
        QTest::newRow("input half as fast") << QStringLiteral("12.5") << 25;
        QTest::newRow("input at 30, asked for 10") << QStringLiteral("30") << 10;
    }

    void framesComeAtTheRateAskedFor()
    {
        QFETCH(QString, inputRate);
        QFETCH(int, fps);
        constexpr int Seconds = 2;
        constexpr qint64 FrameBytes = 32 * 32 * 4;
        QProcess ffmpeg;
        ffmpeg.start(findBundledTool(QStringLiteral("ffmpeg")),
                     QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                 QStringLiteral("-nostdin"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                                 QStringLiteral("-i"),
                                 QStringLiteral("testsrc=size=32x32:rate=%1:duration=%2").arg(inputRate).arg(Seconds)} +
                         screenCaptureOutputArguments(fps));
        QVERIFY(ffmpeg.waitForFinished(120000));
        QCOMPARE(ffmpeg.exitCode(), 0);
        const QByteArray output = ffmpeg.readAllStandardOutput();
        QCOMPARE(output.size() % FrameBytes, 0);
        // One frame a period; ffmpeg may fill the last input frame's own period with a frame or two more.
        const qint64 frames = output.size() / FrameBytes;
        QVERIFY2(frames >= Seconds * fps && frames <= Seconds * fps + 2, qPrintable(QString::number(frames)));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestScreenCaptureRate)
#include "tst_screencapturerate.moc"
