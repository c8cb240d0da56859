// What the bundled ffmpeg can encode is asked of it once and shared: by MP4 exports and recordings alike, and
// a recording never waits for it.
#include "RecordingTestSupport.h"
#include "media/EncoderCapabilities.h"
#include "media/Mp4Encoder.h"
#include "recording/RecordingEncoder.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orvane;
using namespace orvane::recordingtest;

namespace {

// How long a test waits for the fake tools to act: far more than they need even on a loaded machine.
constexpr int WaitMs = 60000;

} // namespace

class TestEncoderListing : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    // Every frame of the recordings and exports: 16 × 16 of one colour.
    const QImage frameImage = [] {
        QImage image(16, 16, QImage::Format_RGB888);
        image.fill(Qt::red);
        return image;
    }();

    QString base() const { return dir->filePath(QStringLiteral("app")); }
    QString tool() const { return dir->filePath(QStringLiteral("app/tools/ffmpeg/ffmpeg")); }
    QString record(const QString& name) const { return dir->filePath(QStringLiteral("app/tools/ffmpeg/") + name); }

    // How many listings the fake began ("listings.log") or finished ("listed.log").
    int logged(const QString& name) const
    {
        QFile file(record(name));
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }

    // Records `frames` frames of 16 × 16 into `target` and waits for the read-back.
    void record16(const QString& target, int frames)
    {
        RecordingEncoder encoder(nullptr, base());
        QSignalSpy ready(&encoder, &RecordingEncoder::ready);
        QSignalSpy completed(&encoder, &RecordingEncoder::completed);
        QSignalSpy failed(&encoder, &RecordingEncoder::failed);
        encoder.start(target, QSize(16, 16), 25, true, 48000);
        QVERIFY2(ready.wait(WaitMs), failed.isEmpty() ? "" : qPrintable(failed.at(0).at(0).toString()));
        for (int written = 0; written <= frames;) {
            if (encoder.writeFrame(frameImage))
                ++written;
            else
                QTest::qWait(2);
            QCOMPARE(encoder.stage(), RecordingEncoder::Stage::EncodingVideo);
        }
        encoder.finishInput();
        QVERIFY2(completed.wait(WaitMs), failed.isEmpty() ? "" : qPrintable(failed.at(0).at(0).toString()));
    }

private Q_SLOTS:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void theListingIsAskedOnceForExportsAndARecording()
    {
        QVERIFY(!installFakeFfmpeg(base(), X264Line + AacLine,
                                   {QStringLiteral("big"), QStringLiteral("big"), QStringLiteral("ok")}, false)
                     .isEmpty());
        for (const QString& name : {QStringLiteral("a.mp4"), QStringLiteral("b.mp4")}) {
            VideoExportOptions options;
            options.outputPath = dir->filePath(name);
            options.width = 16;
            options.height = 16;
            QString error;
            QVERIFY2(encodeMp4VideoWith(
                         tool(), 3, options, [this](std::uint64_t) { return frameImage; }, nullptr, {}, &error),
                     qPrintable(error));
            QVERIFY(QFile::exists(options.outputPath));
        }
        record16(dir->filePath(QStringLiteral("T.mp4")), 5);
        QCOMPARE(logged(QStringLiteral("listings.log")), 1);
    }

    // The listing takes 20 s, as it did on a busy machine: the recording starts at once with the encoder the
    // tool has, and is read back while the listing still runs.
    void aStartDoesNotWaitForASlowListing()
    {
        QVERIFY(!installFakeFfmpeg(base(), X264Line + AacLine, {}, false).isEmpty());
        QVERIFY(writeBytes(record(QStringLiteral("listdelay")), "20"));
        // As the recording service does when it is made.
        EncoderCapabilities::prepare(tool());
        QTRY_COMPARE_WITH_TIMEOUT(logged(QStringLiteral("listings.log")), 1, WaitMs);
        record16(dir->filePath(QStringLiteral("T.mp4")), 5);
        QCOMPARE(logged(QStringLiteral("listed.log")), 0);
        QVERIFY(QFile(record(QStringLiteral("run0.args"))).open(QIODevice::ReadOnly));
        // The listing still comes, once, and nothing outlives the test.
        QCOMPARE(EncoderCapabilities::wait(tool()).outcome, EncoderListing::Outcome::Listed);
        QCOMPARE(logged(QStringLiteral("listings.log")), 1);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestEncoderListing)
#include "tst_encoderlisting.moc"
