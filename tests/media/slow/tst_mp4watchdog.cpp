// The MP4 writer gives up on an encoder that stops taking frames: a real 30 s wait.
#include "../MediaTestSupport.h"
#include "media/Mp4Encoder.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace orvane;
using namespace orvane::mediatest;

// Runs the MP4 encoder against a shell script posing as ffmpeg, then checks the error text, the
// time taken, the fate of the process and the files left behind.
class TestMp4Watchdog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stalledEncoderTimesOut()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The script writes its own pid here before exec, and exec keeps that pid, so the number
        // names the sleeping process. Its 120 s outlast the 30 s wait.
        const QByteArray pidFile = dir.filePath("pid").toUtf8();
        // Lists an H.264 encoder, then never reads its input.
        const QString ffmpeg = writeScript(
            dir.path(), "ffmpeg",
            "if [ \"$2\" = -encoders ]; then echo ' V....D libx264              libx264 H.264'; exit 0; fi\n"
            "echo $$ > '" +
                pidFile + "'\nexec sleep 120");
        VideoExportOptions options;
        options.outputPath = dir.filePath("clip.mp4");
        options.width = 320;
        options.height = 240;
        QImage frame(320, 240, QImage::Format_RGB888);
        frame.fill(Qt::red);
        QString message;
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(!encodeMp4VideoWith(
            ffmpeg, 100, options, [&](std::uint64_t) { return frame; }, nullptr, {}, &message));
        QCOMPARE(message, QStringLiteral("视频编码器连续30秒无进展。"));
        QVERIFY(elapsed.elapsed() >= 30000);
        QFile pid(QString::fromUtf8(pidFile));
        QVERIFY(pid.open(QIODevice::ReadOnly));
        // Signal 0 sends nothing and only asks whether the process exists, so a nonzero result
        // means it is gone.
        QVERIFY(::kill(pid_t(pid.readAll().trimmed().toLongLong()), 0) != 0);
        // Hidden files are listed too, so a partial clip or a temporary file under a dotted name
        // would show up.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"ffmpeg", "pid"}));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestMp4Watchdog)
#include "tst_mp4watchdog.moc"
