// Tests of the music analysis controller: background decoding, queued requests, asset switches, the content
// cache and cancellation.
#include "media/MusicAnalysisCache.h"
#include "media/MusicAnalysisController.h"

#include "AnimationTestSupport.h"
#include "MediaTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orvane;
using namespace orvane::animationtest;
using orvane::mediatest::runFfmpeg;

namespace {

// Upper bound for one wait, in milliseconds. The QTRY macros return as soon as their condition
// holds, so the two minutes are spent only when a test is about to fail.
constexpr int TaskWaitMs = 120000;

// Hashes the whole file and returns the digest as lowercase hex, the form musicAnalysisCachePath
// takes. The tests use it to find the entry the controller wrote for the same bytes. A file that
// can't be opened gives an empty string.
QString sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole content of the file. A short write counts as failure just like a failed open.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The duration is in microseconds, so 8 s is passed as 8'000'000. The audio flag is set here,
// after fileAsset has built the rest.
AnimationAsset musicAsset(const std::string& id, const QString& path, std::int64_t durationUs)
{
    AnimationAsset asset = fileAsset(id, AnimationLayerKind::Audio, path, 0, 0, durationUs);
    asset.hasAudio = true;
    return asset;
}

} // namespace

// The fixtures are encoded once and never handed to a controller. Each test works on copies in its
// own directory, so it may touch them without spoiling the source for the next test. Results are
// observed through signal spies while the QTRY waits keep the event loop running.
class TestMusicAnalysisController : public QObject {
    Q_OBJECT

    QTemporaryDir m_fixtures;
    // Replaced by init before each test, which also deletes the directory of the test before.
    std::unique_ptr<QTemporaryDir> m_work;
    QString m_click;   // 8 s, 120 beats per minute
    QString m_silence; // 5 s
    QString m_long;    // 60 s of the click track

    // Keeps the file name and the bytes, so a copy has the same digest, and with it the same cache
    // path, in each test that uses the fixture.
    QString copyOf(const QString& fixture)
    {
        const QString path = m_work->filePath(QFileInfo(fixture).fileName());
        QFile::copy(fixture, path);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The backslashes keep the commas from being read as separators between filters. Where t
        // mod 0.5 is below 0.01 the expression gives a 1 kHz sine, so there are 10 ms of sound
        // every half second: 60 / 0.5 = 120 beats per minute. The placeholder takes the length in
        // seconds.
        const QString click =
            QStringLiteral("aevalsrc='if(lt(mod(t\\,0.5)\\,0.01)\\,0.8*sin(2*PI*1000*t)\\,0)':s=24000:d=%1");
        m_click = m_fixtures.filePath(QStringLiteral("click.wav"));
        m_silence = m_fixtures.filePath(QStringLiteral("silence.wav"));
        m_long = m_fixtures.filePath(QStringLiteral("long.wav"));
        QCOMPARE(runFfmpeg({"-f", "lavfi", "-i", click.arg(8), "-ac", "2", m_click}), QString());
        QCOMPARE(runFfmpeg({"-f", "lavfi", "-i", "anullsrc=r=24000:cl=stereo", "-t", "5", m_silence}), QString());
        QCOMPARE(runFfmpeg({"-f", "lavfi", "-i", click.arg(60), "-ac", "2", m_long}), QString());
    }

    void init()
    {
        // Has to come before the cache location is asked for. Otherwise the removal below would
        // hit the user's real cache folder.
        QStandardPaths::setTestModeEnabled(true);
        // Copies of one fixture share a cache entry, so an entry left by an earlier test would let
        // the controller skip the decoding that the next test wants to see.
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/music-analysis-v1"))
            .removeRecursively();
        m_work = std::make_unique<QTemporaryDir>();
    }

    void selectionDecodesForTheWaveformOnly()
    {
        const QString path = copyOf(m_click);
        MusicAnalysisController controller;
        // The spies are connected before setAsset, since a signal sent before its spy exists is
        // not counted.
        QSignalSpy waveforms(&controller, &MusicAnalysisController::waveformReady);
        QSignalSpy analyses(&controller, &MusicAnalysisController::analysisReady);
        QSignalSpy progress(&controller, &MusicAnalysisController::progressChanged);
        controller.setAsset(musicAsset("click", path, 8'000'000));
        QVERIFY(controller.isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isBusy(), TaskWaitMs);
        QCOMPARE(waveforms.count(), 1);
        QCOMPARE(waveforms[0][0].toString(), QStringLiteral("click"));
        // One value per millisecond: 8 s give 8000 values.
        QCOMPARE(waveforms[0][1].value<std::vector<float>>().size(), std::size_t(8000));
        // Choosing an asset alone must not run the analysis; that takes a call to requestAnalysis.
        QCOMPARE(analyses.count(), 0);
        QCOMPARE(progress.first()[0].toInt(), 0);
        QCOMPARE(progress.last()[0].toInt(), 100);
        QVERIFY(QFile::exists(musicAnalysisCachePath(sha256Of(path))));

        // The same asset again changes nothing.
        controller.setAsset(musicAsset("click", path, 8'000'000));
        // Checked without waiting: a second task would show as busy right after setAsset, as it
        // did for the first call.
        QVERIFY(!controller.isBusy());
    }

    void requestWhileBusyRunsAfterwardsWithoutDecoding()
    {
        const QString path = copyOf(m_click);
        MusicAnalysisController controller;
        const QString cache = musicAnalysisCachePath(sha256Of(path));
        QSignalSpy analyses(&controller, &MusicAnalysisController::analysisReady);
        // Removing the cache once the waveform is there shows whether the queued analysis decodes again.
        connect(&controller, &MusicAnalysisController::waveformReady, this, [cache] { QFile::remove(cache); });
        controller.setAsset(musicAsset("click", path, 8'000'000));
        // Arrives while the decoding started by setAsset is still running, so it has to be queued
        // and run from the samples' features already in memory.
        controller.requestAnalysis(MusicAnalysisOptions{});
        QTRY_COMPARE_WITH_TIMEOUT(analyses.count(), 1, TaskWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isBusy(), TaskWaitMs);
        // The slot above removed the entry once. A second decoding would have written it again, so
        // its absence shows that the analysis reused the first one.
        QVERIFY(!QFile::exists(cache));
        const auto result = analyses[0][0].value<MusicAnalysisResult>();
        QVERIFY(result.beatGrid.has_value());
        QVERIFY(std::abs(result.beatGrid->bpm - 120) < 1);
    }

    void switchingAssetsDropsTheLateResult()
    {
        const QString first = copyOf(m_long);
        const QString second = copyOf(m_silence);
        MusicAnalysisController controller;
        QSignalSpy waveforms(&controller, &MusicAnalysisController::waveformReady);
        QSignalSpy failures(&controller, &MusicAnalysisController::failed);
        controller.setAsset(musicAsset("long", first, 60'000'000));
        // Replaces the asset while the 60 s file is still being decoded. The abandoned task must
        // report neither a waveform nor a failure.
        controller.setAsset(musicAsset("quiet", second, 5'000'000));
        QTRY_COMPARE_WITH_TIMEOUT(waveforms.count(), 1, TaskWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isBusy(), TaskWaitMs);
        // Counted again once the controller is idle, because a late result of the first asset
        // could still have come in after the wait for the first signal.
        QCOMPARE(waveforms.count(), 1);
        QCOMPARE(waveforms[0][0].toString(), QStringLiteral("quiet"));
        QCOMPARE(failures.count(), 0);
    }

    void touchingTheFileDuringDecodingFails()
    {
        const QString path = copyOf(m_long);
        MusicAnalysisController controller;
        QSignalSpy failures(&controller, &MusicAnalysisController::failed);
        QSignalSpy waveforms(&controller, &MusicAnalysisController::waveformReady);
        // Acts at exactly 5 percent, when the task is under way but far from done. If that value
        // were not reported, the file would stay untouched and the failure count below would be 0.
        connect(&controller, &MusicAnalysisController::progressChanged, this, [path](int percent) {
            if (percent != 5)
                return;
            // setFileTime works only on an open file. The bytes stay as they are; only the
            // modification time moves, by 10 s.
            QFile file(path);
            if (file.open(QIODevice::ReadWrite))
                file.setFileTime(file.fileTime(QFileDevice::FileModificationTime).addSecs(10),
                                 QFileDevice::FileModificationTime);
        });
        controller.setAsset(musicAsset("long", path, 60'000'000));
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isBusy(), TaskWaitMs);
        QCOMPARE(failures.count(), 1);
        QCOMPARE(failures[0][0].toString(), QStringLiteral("Music source changed during analysis."));
        QCOMPARE(waveforms.count(), 0);
        // The content is unchanged, so the digest still leads to the path the entry would have had
        // if the failed run had stored one.
        QVERIFY(!QFile::exists(musicAnalysisCachePath(sha256Of(path))));
    }

    void changedSourceIsRefused()
    {
        const QString path = copyOf(m_click);
        AnimationAsset asset = musicAsset("click", path, 8'000'000);
        // Makes the size recorded in the asset differ from the file on disk by one byte. This is
        // the case of a source changed before the task, with a message of its own, unlike a change
        // during decoding.
        asset.sourceBytes += 1;
        MusicAnalysisController controller;
        QSignalSpy failures(&controller, &MusicAnalysisController::failed);
        controller.setAsset(asset);
        QVERIFY(!controller.sourceUnchanged());
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isBusy(), TaskWaitMs);
        QCOMPARE(failures.count(), 1);
        QCOMPARE(failures[0][0].toString(), QStringLiteral("Music source changed. Relocate or reimport it."));
    }

    void damagedCacheIsDecodedAgain_data()
    {
        QTest::addColumn<QString>("defect");
        QTest::newRow("one byte short") << QStringLiteral("short");
        QTest::newRow("wrong magic") << QStringLiteral("magic");
        QTest::newRow("wrong version") << QStringLiteral("version");
        QTest::newRow("envelope one value short") << QStringLiteral("envelope");
        QTest::newRow("intact but altered") << QStringLiteral("altered");
    }
    // A first controller fills the cache, the entry is then altered on disk, and a second
    // controller has to cope with it. The inner scope ends the first controller before the file is
    // edited.
    void damagedCacheIsDecodedAgain()
    {
        QFETCH(QString, defect);
        const QString path = copyOf(m_click);
        const QString cache = musicAnalysisCachePath(sha256Of(path));
        std::vector<float> decoded;
        {
            MusicAnalysisController controller;
            QSignalSpy waveforms(&controller, &MusicAnalysisController::waveformReady);
            controller.setAsset(musicAsset("click", path, 8'000'000));
            QTRY_COMPARE_WITH_TIMEOUT(waveforms.count(), 1, TaskWaitMs);
            decoded = waveforms[0][1].value<std::vector<float>>();
        }
        const QByteArray original = readAll(cache);
        // Makes sure that the bytes at index 0 and 7, which are overwritten below, exist.
        QVERIFY(original.size() > 16);
        QByteArray damaged = original;
        // Read while the entry is still intact. The last two cases change this snapshot and store
        // it through the regular writer, so the file is well formed and only its content differs.
        std::optional<MusicAnalyzerSnapshot> snapshot = readMusicAnalysisCache(cache);
        QVERIFY(snapshot.has_value());
        if (defect == QLatin1String("short")) {
            damaged.chop(1);
        } else if (defect == QLatin1String("magic")) {
            damaged[0] = 'X';
        } else if (defect == QLatin1String("version")) {
            damaged[7] = 2;
        } else if (defect == QLatin1String("envelope")) {
            // The frame count stays the same, so the envelope no longer has the length that
            // follows from it.
            snapshot->envelope.pop_back();
            QVERIFY(writeMusicAnalysisCache(cache, *snapshot));
            damaged = readAll(cache);
        } else {
            // 0.25 is a legal envelope value, so the entry passes as sound. A click track never
            // decodes to a constant, so the waveform reveals whether it came from the cache.
            std::fill(snapshot->envelope.begin(), snapshot->envelope.end(), 0.25f);
            QVERIFY(writeMusicAnalysisCache(cache, *snapshot));
            damaged = readAll(cache);
        }
        QVERIFY(writeAll(cache, damaged));

        MusicAnalysisController controller;
        QSignalSpy waveforms(&controller, &MusicAnalysisController::waveformReady);
        controller.setAsset(musicAsset("click", path, 8'000'000));
        QTRY_COMPARE_WITH_TIMEOUT(waveforms.count(), 1, TaskWaitMs);
        const auto waveform = waveforms[0][1].value<std::vector<float>>();
        if (defect == QLatin1String("altered")) {
            // A sound cache is used as it is: no decoding, no rewrite.
            QCOMPARE(waveform, std::vector<float>(decoded.size(), 0.25f));
            QCOMPARE(readAll(cache), damaged);
        } else {
            QCOMPARE(waveform, decoded);
            // Read straight after the waveform signal, so the entry has to be rewritten before
            // that signal is sent. Decoding the same file twice must also give the same bytes.
            QCOMPARE(readAll(cache), original);
        }
    }

    void cancelReportsNothingAndALaterRequestRuns()
    {
        const QString path = copyOf(m_long);
        MusicAnalysisController controller;
        QSignalSpy failures(&controller, &MusicAnalysisController::failed);
        QSignalSpy waveforms(&controller, &MusicAnalysisController::waveformReady);
        QSignalSpy analyses(&controller, &MusicAnalysisController::analysisReady);
        QSignalSpy busy(&controller, &MusicAnalysisController::busyChanged);
        controller.setAsset(musicAsset("long", path, 60'000'000));
        controller.requestAnalysis(MusicAnalysisOptions{});
        controller.cancel(); // drops the pending request too
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isBusy(), TaskWaitMs);
        QCOMPARE(failures.count(), 0);
        QCOMPARE(waveforms.count(), 0);
        QCOMPARE(analyses.count(), 0);
        // One change to busy and one back to idle. If the dropped request had run after all, a
        // further busy period would have been counted.
        QCOMPARE(busy.count(), 2);

        // A request made after Cancel, while the canceled task still runs, follows it.
        controller.launch(std::nullopt);
        QVERIFY(controller.isBusy());
        controller.cancel();
        controller.requestAnalysis(MusicAnalysisOptions{});
        QTRY_COMPARE_WITH_TIMEOUT(analyses.count(), 1, TaskWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isBusy(), TaskWaitMs);
        QCOMPARE(failures.count(), 0);
        // 60 s with two clicks a second hold about 120 onsets, so 100 leaves room for a few that
        // are missed.
        QVERIFY(analyses[0][0].value<MusicAnalysisResult>().onsets.size() > 100);
    }

    void destroyingWhileBusyWaitsForTheTask()
    {
        const QString path = copyOf(m_long);
        auto controller = std::make_unique<MusicAnalysisController>();
        controller->setAsset(musicAsset("long", path, 60'000'000));
        QVERIFY(controller->isBusy());
        // Nothing is checked afterwards: the test passes if the destructor returns, without
        // hanging or crashing, although the task was still running.
        controller.reset();
    }
};

ORVANE_TEST_GUILESS_MAIN(TestMusicAnalysisController)
#include "tst_musicanalysiscontroller.moc"
