// A program that records for the cut-short tests, so that they can kill it, its ffmpeg, or fill its disk.
//
// recording_child <folder> [<tmpfs size in MiB>]
// Records an offscreen region with sound from fake sources into <folder> and writes on standard output, one
// line each: "recording <ms> <written ms>" for each tick of a new tenth of a second (the recording time, and
// the length of the frames handed to ffmpeg by then), and at the end "saved <ms read back> <frames read back> <reason>" or "failed <message>". With a
// size, <folder> becomes a file system of that size in a mount space of this program's own (as root; where
// that is refused it writes "skip <why>" and ends); two seconds into the recording this program fills it
// to its last byte and writes "filled <ms> <written ms>", the recording time by then, and stops the recording a second
// and a half later unless it stopped already. Without a size it records until it is killed or stopped with
// a line "stop" on its standard input.
#include "../RecordingFakes.h"
#include "recording/ScreenRecordingService.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QStorageInfo>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace orvane;
using namespace orvane::recordingtest;

namespace {

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// A file system of `mebibytes` at `folder`, seen by this program and its children only. Before any thread.
QString mountSmallDisk(const QByteArray& folder, int mebibytes)
{
    if (::unshare(CLONE_NEWNS) != 0)
        return QStringLiteral("no mount space of its own: ") + QString::fromLocal8Bit(std::strerror(errno));
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("mounts cannot be made private: ") + QString::fromLocal8Bit(std::strerror(errno));
    const QByteArray options = "size=" + QByteArray::number(mebibytes) + "m";
    if (::mount("orvane-recording-test", folder.constData(), "tmpfs", 0, options.constData()) != 0)
        return QStringLiteral("no tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

// Writes a file into `folder` until the disk takes no byte more.
void fillDisk(const QString& folder)
{
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(QStringLiteral("filler")));
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return;
    std::vector<char> block(1 << 20, 'f');
    std::size_t size = block.size();
    while (size > 0) {
        const ssize_t written = ::write(descriptor, block.data(), size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            size /= 2; // the last bytes in ever smaller pieces
    }
    ::close(descriptor);
}

QImage picture(qint64 number)
{
    QImage image(QSize(320, 240), QImage::Format_ARGB32);
    image.fill(QColor(int(number % 256), int(number / 256 % 256), 90));
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int diskMebibytes = argc > 2 ? std::atoi(argv[2]) : 0;
    if (diskMebibytes > 0) {
        QDir().mkpath(folder);
        const QString refused = mountSmallDisk(QFile::encodeName(folder), diskMebibytes);
        if (!refused.isEmpty()) {
            say(QStringLiteral("skip ") + refused);
            return 0;
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    FakeSources sources;
    std::atomic<qint64> recordingNs{-1};
    std::atomic<qint64> writtenFrames{0};
    ScreenRecordingService::Seams seams = fakeSeams(sources, QString()); // the bundled ffmpeg beside this program
    seams.freeBytes = [](const QString& path) { return QStorageInfo(path).bytesAvailable(); };
    seams.watchTick = [&recordingNs, &writtenFrames](const ScreenRecordingService::Tick& tick) {
        recordingNs = tick.recordingNs;
        writtenFrames = tick.lastFrame + 1;
    };
    ScreenRecordingService service(nullptr, seams);

    ScreenRecordingOptions options;
    options.screen = QGuiApplication::primaryScreen();
    options.region = QRect(0, 0, 320, 240);
    options.outputDirectory = folder;
    options.fps = 25;
    options.systemAudio = true;

    // The capture: a picture of its own for every number, and 40 ms of sound with it.
    qint64 number = 0;
    QTimer capture;
    capture.setTimerType(Qt::PreciseTimer);
    QObject::connect(&capture, &QTimer::timeout, [&] {
        sources.frames->capture(picture(number), number);
        ++number;
        if (sources.audioSamples)
            sources.audioSamples(std::vector<float>(3840, 0.1f * float(number % 7)), 48000, 2);
    });

    qint64 reported = -1;
    bool filled = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const qint64 ms = recordingNs.load() / 1000000;
        if (ms >= 0 && ms / 100 != reported) {
            reported = ms / 100;
            say(QStringLiteral("recording %1 %2").arg(ms).arg(writtenFrames.load() * 40));
        }
        if (diskMebibytes > 0 && !filled && ms >= 2000) {
            filled = true;
            fillDisk(folder);
            say(QStringLiteral("filled %1 %2").arg(recordingNs.load() / 1000000).arg(writtenFrames.load() * 40));
            QTimer::singleShot(1500, &service, &ScreenRecordingService::stop);
        }
    });

    QObject::connect(&service, &ScreenRecordingService::saved,
                     [&](const QString&, const QString& reason, const RecordingSummary& summary) {
                         say(QStringLiteral("saved %1 %2 %3").arg(summary.durationMs).arg(summary.frames).arg(reason));
                         app.quit();
                     });
    QObject::connect(&service, &ScreenRecordingService::failed, [&](const QString& message) {
        say(QStringLiteral("failed ") + message);
        app.quit();
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        const ssize_t got = ::read(STDIN_FILENO, line, sizeof line - 1);
        input.setEnabled(got > 0);
        if (got > 0 && std::strncmp(line, "stop", 4) == 0)
            service.stop();
    });

    service.start(options);
    sources.audioStatus(QString());
    capture.start(40);
    watch.start(10);
    return app.exec();
}
