// The encoder status: nothing is asked at construction, one background probe, waiting for the
// answer when it is needed first, and controls that follow an answer given before or after.
#include "media/VideoEncoderStatus.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace orvane;

using Probe = std::function<QString()>;
// Registers the function type with Qt's meta-type system so that it can be stored in a test data
// column and fetched again.
Q_DECLARE_METATYPE(Probe)

class TestVideoEncoderStatus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void probeRunsOnceInTheBackgroundAfterStart_data()
    {
        QTest::addColumn<Probe>("probe");
        QTest::addColumn<QString>("answer");
        QTest::newRow("can write") << Probe([] { return QString(); }) << QString();
        QTest::newRow("cannot write") << Probe([] { return QStringLiteral("没有 H.264 编码器"); })
                                      << QStringLiteral("没有 H.264 编码器");
        // An exception must not escape from the background thread; its text becomes the answer.
        QTest::newRow("probe throws") << Probe([]() -> QString { throw std::runtime_error("no tool"); })
                                      << QStringLiteral("no tool");
    }

    void probeRunsOnceInTheBackgroundAfterStart()
    {
        QFETCH(Probe, probe);
        QFETCH(QString, answer);
        // The probe holds shared copies of both values, so they stay valid for as long as the
        // probe exists, even if this function returns early.
        auto calls = std::make_shared<std::atomic_int>(0);
        auto thread = std::make_shared<std::atomic<QThread*>>(nullptr);
        VideoEncoderStatus status(nullptr, [probe, calls, thread] {
            ++*calls;
            thread->store(QThread::currentThread());
            return probe();
        });
        QSignalSpy answered(&status, &VideoEncoderStatus::answered);
        // Events are processed for 20 ms, which gives a probe started by the constructor time to
        // show up in the count.
        QTest::qWait(20);
        QCOMPARE(calls->load(), 0); // construction asks nothing
        QVERIFY(!status.isStarted());

        status.start();
        // The second call must have no effect; the counter below still has to be one.
        status.start();
        QVERIFY(status.isStarted());
        QTRY_VERIFY(status.isAnswered());
        QCOMPARE(calls->load(), 1);
        // The probe noted the thread it ran on, which must not be the thread of the test.
        QVERIFY(thread->load() != QThread::currentThread());
        QCOMPARE(answered.count(), 1);
        QCOMPARE(answered.at(0).at(0).toString(), answer);
        // Once there is an answer, error() returns the stored text, and the unchanged counter
        // shows that it does not probe again.
        QCOMPARE(status.error(), answer);
        QCOMPARE(calls->load(), 1);
    }

    void errorWaitsForTheAnswerWhenNeededFirst()
    {
        auto calls = std::make_shared<std::atomic_int>(0);
        VideoEncoderStatus status(nullptr, [calls] {
            ++*calls;
            // The delay makes sure that the answer is not ready when error() is called, so the
            // call really has to wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            return QStringLiteral("无法启动");
        });
        QSignalSpy answered(&status, &VideoEncoderStatus::answered);
        // Not started yet: asking starts the probe and waits for it, without an event loop.
        QCOMPARE(status.error(), QStringLiteral("无法启动"));
        QVERIFY(status.isAnswered());
        // The signal has been sent by the time error() returns, before any event was processed
        // here.
        QCOMPARE(answered.count(), 1);
        // Lets events still queued from the background thread arrive; they must neither emit the
        // signal again nor run the probe again.
        QTest::qWait(20);
        QCOMPARE(answered.count(), 1); // the queued delivery does not answer twice
        QCOMPARE(calls->load(), 1);
    }

    void controlsFollowAnAnswerGivenBeforeOrAfter()
    {
        VideoEncoderStatus status(nullptr, [] { return QStringLiteral("无编码器"); });
        QObject early;
        QStringList heard;
        // Registering does not start the probe, so nothing is heard until start() is called.
        status.whenAnswered(&early, [&heard](const QString& error) { heard << QStringLiteral("early:") + error; });
        QVERIFY(heard.isEmpty());
        {
            // This object is destroyed before the answer arrives, so its function must be dropped.
            // The exact list compared after start() would reveal a call.
            QObject gone;
            status.whenAnswered(&gone, [&heard](const QString&) { heard << QStringLiteral("gone"); });
        }
        status.start();
        QTRY_COMPARE(heard, QStringList{QStringLiteral("early:无编码器")});
        QObject late;
        // The answer is already known, so the function runs inside whenAnswered() itself; no
        // events are processed before the comparison.
        status.whenAnswered(&late, [&heard](const QString& error) { heard << QStringLiteral("late:") + error; });
        QCOMPARE(heard, (QStringList{QStringLiteral("early:无编码器"), QStringLiteral("late:无编码器")}));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestVideoEncoderStatus)
#include "tst_videoencoderstatus.moc"
