// Recordings cut short: a killed ffmpeg, a killed program (with its ffmpeg, as a power cut leaves them) and a
// disk that fills up mid-way each leave a file that plays up to about where the recording was cut, and the
// program calls saved only what it read back. On a busy machine ffmpeg may lag the capture (by up to a second
// of frames, past which the recording drops them), so the file is held against what ffmpeg had been handed.
#include "media/MediaTools.h"
#include "jobs/GenerationControl.h"
#include "recording/RecordingFileCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <exception>
#include <unistd.h>

using namespace orvane;

namespace {

constexpr int WaitMs = 120000;

// The children of process `pid` named `name`.
QList<pid_t> childrenNamed(pid_t pid, const QByteArray& name)
{
    QList<pid_t> found;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& child : children.readAll().simplified().split(' ')) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(child)));
            if (!child.isEmpty() && comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
                found << pid_t(child.toInt());
        }
    }
    return found;
}

} // namespace

class TestRecordingCutShort : public QObject {
    Q_OBJECT

    QProcess child;
    QStringList lines;

    // Reads the child's lines until one starts with one of `starts` (returned) or it ended ("").
    QString waitForLine(const QStringList& starts, int timeoutMs = WaitMs)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            while (child.canReadLine()) {
                const QString line = QString::fromUtf8(child.readLine()).trimmed();
                lines << line;
                for (const QString& start : starts) {
                    if (line.startsWith(start))
                        return line;
                }
            }
            if (timer.elapsed() > timeoutMs || child.state() == QProcess::NotRunning)
                return {};
            child.waitForReadyRead(100);
        }
    }

    // The recording time the child reported last (`field` 2: the length of the frames handed to ffmpeg).
    qint64 lastRecordingMs(int field = 1) const
    {
        for (qsizetype i = lines.size() - 1; i >= 0; --i) {
            if (lines[i].startsWith(QStringLiteral("recording ")))
                return lines[i].section(u' ', field, field).toLongLong();
        }
        return -1;
    }

    // What ffprobe reads back from `path`; fails the test (instead of throwing) when it cannot.
    RecordingFileFacts readBack(const QString& ffprobe, const QString& path)
    {
        GenerationControl control;
        try {
            return readRecordingFile(ffprobe, path, control);
        } catch (const std::exception& error) {
            QTest::qFail(qPrintable(QStringLiteral("the file does not read back: ") + QString::fromUtf8(error.what())),
                         __FILE__, __LINE__);
            return {};
        }
    }

private Q_SLOTS:
    void cleanup()
    {
        if (child.state() != QProcess::NotRunning) {
            ::kill(-pid_t(child.processId()), SIGKILL);
            child.waitForFinished(10000);
        }
        lines.clear();
    }

    void aRecordingCutShortStillPlays_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("ffmpeg is killed") << "encoder";
        QTest::newRow("the program and its ffmpeg are killed") << "program";
        QTest::newRow("the disk fills up") << "disk";
    }
    void aRecordingCutShortStillPlays()
    {
        QFETCH(QString, how);
        const QString ffprobe = findBundledTool(QStringLiteral("ffprobe"));
        if (findBundledTool(QStringLiteral("ffmpeg")).isEmpty() || ffprobe.isEmpty())
            QSKIP("the bundled ffmpeg is missing beside the test");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(folder));
        QStringList arguments{folder};
        if (how == QStringLiteral("disk"))
            arguments << QStringLiteral("300");
        // A group of its own, so that the program and its ffmpeg die together, as in a power cut.
        child.setChildProcessModifier([] { ::setpgid(0, 0); });
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/recording_child"), arguments);
        QVERIFY2(child.waitForStarted(WaitMs), qPrintable(child.errorString()));

        if (how == QStringLiteral("disk")) {
            const QString filled = waitForLine({QStringLiteral("filled "), QStringLiteral("skip "),
                                                QStringLiteral("failed "), QStringLiteral("saved ")});
            if (filled.startsWith(QStringLiteral("skip ")))
                QSKIP(qPrintable(QStringLiteral("a small disk cannot be made here: ") + filled.mid(5)));
            QVERIFY2(filled.startsWith(QStringLiteral("filled ")), qPrintable(lines.join(u'\n')));
            const qint64 filledMs = filled.section(u' ', 1, 1).toLongLong();
            const qint64 handedMs = filled.section(u' ', 2, 2).toLongLong();
            const QString end = waitForLine({QStringLiteral("saved "), QStringLiteral("failed ")});
            QVERIFY2(end.startsWith(QStringLiteral("saved ")), qPrintable(lines.join(u'\n')));
            // What ffmpeg was handed before the disk filled is in the file, within a second.
            const qint64 keptMs = end.section(u' ', 1, 1).toLongLong();
            QVERIFY2(keptMs >= handedMs - 1000 && keptMs <= filledMs + 1000,
                     qPrintable(QStringLiteral("%1 ms kept, %2 ms handed to ffmpeg and %3 ms captured before the fill")
                                    .arg(keptMs)
                                    .arg(handedMs)
                                    .arg(filledMs)));
            QCOMPARE(end.section(u' ', 3), QStringLiteral("磁盘空间不足，录制已停止。"));
            return;
        }

        while (lastRecordingMs() < 2000 && !waitForLine({QStringLiteral("recording ")}).isEmpty()) {}
        QVERIFY2(lastRecordingMs() >= 2000, qPrintable(lines.join(u'\n')));
        const pid_t program = pid_t(child.processId());
        const QList<pid_t> encoders = childrenNamed(program, "ffmpeg");
        QCOMPARE(encoders.size(), 1);
        const qint64 cutMs = lastRecordingMs();
        const qint64 handedMs = lastRecordingMs(2);
        if (how == QStringLiteral("encoder")) {
            QCOMPARE(::kill(encoders.front(), SIGKILL), 0);
            const QString end = waitForLine({QStringLiteral("saved "), QStringLiteral("failed ")});
            QVERIFY2(end.startsWith(QStringLiteral("saved ")), qPrintable(lines.join(u'\n')));
            const qint64 keptMs = end.section(u' ', 1, 1).toLongLong();
            QVERIFY2(keptMs >= handedMs - 1000 && keptMs <= cutMs + 1000,
                     qPrintable(QStringLiteral("%1 ms kept, %2 ms handed to ffmpeg, %3 ms recorded")
                                    .arg(keptMs)
                                    .arg(handedMs)
                                    .arg(cutMs)));
            QCOMPARE(end.section(u' ', 3),
                     QStringLiteral("视频编码器意外停止（信号 9），录制文件保留了此前写入的画面。"));
            QVERIFY(child.waitForFinished(WaitMs));
            return;
        }
        QCOMPARE(::kill(-program, SIGKILL), 0);
        QVERIFY(child.waitForFinished(WaitMs));
        const QStringList files = QDir(folder).entryList({QStringLiteral("*.mp4")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        const RecordingFileFacts facts = readBack(ffprobe, QDir(folder).filePath(files.front()));
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(facts.durationMs >= handedMs - 1000 && facts.durationMs <= cutMs + 1000,
                 qPrintable(QStringLiteral("%1 ms in the file, %2 ms handed to ffmpeg, %3 ms recorded")
                                .arg(facts.durationMs)
                                .arg(handedMs)
                                .arg(cutMs)));
        QCOMPARE(facts.frames, facts.durationMs / 40);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestRecordingCutShort)
#include "tst_recordingcutshort.moc"
