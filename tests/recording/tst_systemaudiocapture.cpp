// The PulseAudio system-sound source: a clear failure without a reachable server, and with one (the CI
// server with its null sink) a played tone captured, and nothing delivered after stop.
#include "recording/SystemAudioCapture.h"

#include "media/MediaTools.h"
#include "recording/linux/CaptureThreads.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

using namespace orvane;

namespace {

// What a capture delivered, filled on its reader thread.
struct Received {
    // Guards statuses and format, which the reader thread writes while the test thread reads. The
    // two atomics can be polled without it.
    std::mutex mutex;
    QStringList statuses;
    std::atomic<int> chunks{0};
    std::atomic<float> peak{0.0f};
    QString format;

    // The returned callback holds a bare pointer to this object, so a Received must outlive the
    // capture it is given to. The tests declare it before the capture, which destroys the capture
    // first.
    std::function<void(std::span<const float>, int, int)> samples()
    {
        return [this](std::span<const float> values, int rate, int channels) {
            // Starts from the stored peak, so the value only grows within a capture and a test
            // that polls after a short sound has ended still sees how loud it was.
            float loudest = peak.load();
            for (float value : values)
                loudest = std::max(loudest, std::fabs(value));
            peak = loudest;
            {
                std::lock_guard lock(mutex);
                format = QStringLiteral("%1 values, %2 Hz, %3 channels").arg(values.size()).arg(rate).arg(channels);
            }
            ++chunks;
        };
    }
    // An empty text is what the tests take as "capturing"; a failure arrives as a sentence. Each
    // report is appended, so a test can also check that there was just one.
    std::function<void(QString)> status()
    {
        return [this](QString text) {
            std::lock_guard lock(mutex);
            statuses << text;
        };
    }
    // Returns a copy made under the lock, so the caller can look through it while the reader goes
    // on appending.
    QStringList statusTexts()
    {
        std::lock_guard lock(mutex);
        return statuses;
    }
};

} // namespace

// PULSE_SERVER belongs to the whole process and captures run on their own threads, so cleanup has
// to undo both after each test: it restores the variable and waits for the threads to end.
class TestSystemAudioCapture : public QObject {
    Q_OBJECT

    // The sound server this process was started with (scripts/test exports its private one); tests that
    // point PULSE_SERVER elsewhere get it back in cleanup.
    QByteArray startServer;
    // Kept apart from the value because qgetenv returns an empty array both for an unset variable
    // and for one set to nothing, and cleanup must tell them apart.
    bool startServerSet = false;

private Q_SLOTS:
    void initTestCase()
    {
        startServerSet = qEnvironmentVariableIsSet("PULSE_SERVER");
        startServer = qgetenv("PULSE_SERVER");
    }

    // Qt Test runs this after each test function, also after one that failed or was skipped
    // halfway.
    void cleanup()
    {
        if (startServerSet)
            qputenv("PULSE_SERVER", startServer);
        else
            qunsetenv("PULSE_SERVER");
        QVERIFY(CaptureThreads::waitIdle(10000));
    }

    void anUnreachableServerIsReported()
    {
        // Must be set before start(), as the capture finds its server through the environment.
        qputenv("PULSE_SERVER", "unix:/nonexistent/orvane-test/native");
        Received received;
        const std::unique_ptr<SystemAudioCapture> capture = createSystemAudioCapture();
        capture->start(received.samples(), received.status());
        QTRY_VERIFY_WITH_TIMEOUT(!received.statusTexts().isEmpty(), 60000);
        // Leaves time for a second report to arrive, so that the count of one below means
        // something.
        QTest::qWait(100);
        const QStringList texts = received.statusTexts();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.first().startsWith(QStringLiteral("系统声音采集失败：")), qPrintable(texts.first()));
        // The Chinese prefix is 9 characters long, so anything longer carries a reason after it.
        QVERIFY2(texts.first().size() > 9, "PulseAudio's reason follows");
        QCOMPARE(received.chunks.load(), 0);
    }

    void aPlayedToneIsCaptured()
    {
        Received received;
        const std::unique_ptr<SystemAudioCapture> capture = createSystemAudioCapture();
        capture->start(received.samples(), received.status());
        QTRY_VERIFY_WITH_TIMEOUT(!received.statusTexts().isEmpty(), 60000);
        if (received.statusTexts().first() != QString())
            QSKIP("no PulseAudio server is running");
        const QString paplay = QStandardPaths::findExecutable(QStringLiteral("paplay"));
        if (paplay.isEmpty())
            QSKIP("paplay (pulseaudio-utils) is not installed");
        QTemporaryDir dir;
        const QString tone = dir.filePath(QStringLiteral("tone.wav"));
        QProcess make;
        make.start(findBundledTool(QStringLiteral("ffmpeg")),
                   {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", tone});
        // The tone file has to be complete before paplay opens it.
        QVERIFY(make.waitForFinished(30000));
        QProcess play;
        play.start(paplay, {tone});
        QTRY_VERIFY_WITH_TIMEOUT(received.peak.load() > 0.01f, 60000);
        {
            // The block releases the mutex before stop(): the reader's callback needs the same
            // mutex for each chunk.
            std::lock_guard lock(received.mutex);
            // 960 interleaved values on 2 channels are 480 frames, which is 10 ms at 48000 Hz.
            QCOMPARE(received.format, QStringLiteral("960 values, 48000 Hz, 2 channels"));
        }
        capture->stop();
        // Taken after stop() has returned. The 300 ms that follow would hold about 30 chunks of 10
        // ms if the reader were still delivering.
        const int chunks = received.chunks.load();
        QTest::qWait(300);
        QCOMPARE(received.chunks.load(), chunks);
        // Still the one empty text from the start: stopping reports nothing.
        QCOMPARE(received.statusTexts(), QStringList{QString()});
        // Lets paplay finish by itself, since destroying a QProcess that is still running kills
        // its process.
        play.waitForFinished(5000);
    }

    void startStopLoopsEndEveryReader()
    {
        Received received;
        const std::unique_ptr<SystemAudioCapture> capture = createSystemAudioCapture();
        // There is no stop() between the rounds: each start() has to end the capture before it.
        // All rounds share one Received, so a late reader would show up in its counts.
        for (int round = 0; round < 20; ++round)
            capture->start(received.samples(), received.status());
        capture->stop();
        QVERIFY(CaptureThreads::waitIdle(60000));
        // Every capture but the last was stopped by the next start before it could report.
        QVERIFY(received.statusTexts().size() <= 20);
        // No reader is left once waitIdle has succeeded, so this count must stay as it is.
        const int chunks = received.chunks.load();
        QTest::qWait(100);
        QCOMPARE(received.chunks.load(), chunks);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestSystemAudioCapture)
#include "tst_systemaudiocapture.moc"
