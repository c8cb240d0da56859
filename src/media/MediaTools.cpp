// Tool lookup and the one runner of ffmpeg/ffprobe invocations.
#include "media/MediaTools.h"

#include "storage/StorageErrors.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <exception>

#include <fcntl.h>
#include <unistd.h>

namespace orvane {

namespace {

// Finds the bundled tools on disk and runs one child process per call, blocking the calling thread
// until it ends. runMediaTool judges the result of runMediaToolToExit, which starts the process
// and leaves the watching to runStarted. That loop polls: each round checks cancellation and time
// limits, collects error text, passes standard output to the handler and then looks at the process
// state. Failures travel as exceptions through a single catch block that kills the child before
// passing them on.
constexpr qint64 ErrorTailBytes = 32768;
constexpr qint64 ErrorReadBytes = 16384;
constexpr int BoundedErrorReads = 8;
constexpr qint64 OutputChunkBytes = 65536;
constexpr int PollMs = 25;
constexpr int KillWaitMs = 3000;
constexpr int OutputPipeBytes = 1048576;

[[noreturn]] void throwCanceled()
{
    throwRuntimeError(QStringLiteral("已取消"));
}

void checkCanceled(const GenerationControl& control)
{
    if (control.canceled.load())
        throwCanceled();
}

// Keeps the tail of the error channel. Bounded, it stops after a few reads so that a tool flooding
// its error output cannot starve the reading of standard output.
void drainErrors(QProcess& process, QByteArray& errors, const GenerationControl& control, bool bounded)
{
    // bytesAvailable() and read() act on the current read channel, so it must be selected before
    // either call.
    process.setReadChannel(QProcess::StandardError);
    for (int reads = 0; process.bytesAvailable() > 0 && (!bounded || reads < BoundedErrorReads); ++reads) {
        checkCanceled(control);
        errors += process.read(ErrorReadBytes);
        // Trimmed after each read, so the buffer briefly holds at most 32768 + 16384 = 49152 bytes
        // however much the tool prints.
        if (errors.size() > ErrorTailBytes)
            errors.remove(0, errors.size() - ErrorTailBytes);
    }
}

// Hands everything standard output holds to the handler; true when anything arrived.
bool deliverOutput(QProcess& process, const GenerationControl& control, const MediaOutputHandler& handler)
{
    process.setReadChannel(QProcess::StandardOutput);
    bool delivered = false;
    while (process.bytesAvailable() > 0) {
        checkCanceled(control);
        const QByteArray chunk = process.read(OutputChunkBytes);
        // Without this exit, a read that yields nothing while bytes are still reported would spin
        // here forever.
        if (chunk.isEmpty())
            break;
        delivered = true;
        handler(chunk);
    }
    return delivered;
}

MediaToolExit runStarted(QProcess& process, GenerationControl& control, const MediaOutputHandler& handler,
                         const MediaToolLimits& limits)
{
    QByteArray errors;
    QElapsedTimer idle;
    QElapsedTimer overall;
    idle.start();
    overall.start();
    for (;;) {
        checkCanceled(control);
        // Error output does not count as activity: a tool that prints warnings but delivers no
        // data for more than idleMs is stopped. The total limit also covers time spent in the
        // handler.
        if (idle.elapsed() > limits.idleMs || overall.elapsed() > limits.totalMs)
            throw MediaToolUnfinished(MediaToolUnfinished::Reason::TimedOut,
                                      QStringLiteral("视频处理超时；没有写入任何动画帧。"));
        // One bounded round takes at most 8 x 16 KiB = 128 KiB of error text before standard
        // output gets its turn.
        drainErrors(process, errors, control, true);
        // Restarted after the handler returns, so a slow handler does not use up the tool's idle
        // time.
        if (deliverOutput(process, control, handler))
            idle.restart();
        // A finished process may still have buffered data. The error channel is emptied without a
        // bound, and remaining output sends the loop round again, so the handler has received it
        // all before the exit is reported.
        if (process.state() == QProcess::NotRunning) {
            drainErrors(process, errors, control, false);
            process.setReadChannel(QProcess::StandardOutput);
            if (process.bytesAvailable() > 0)
                continue;
            checkCanceled(control);
            // Qt reports the signal that ended a crashed tool as its exit code.
            return MediaToolExit{process.exitStatus() != QProcess::NormalExit, process.exitCode(), errors};
        }
        process.setReadChannel(QProcess::StandardOutput);
        // The result is ignored because the next round examines everything anyway. The short wait
        // bounds how long a cancellation goes unnoticed while the tool is silent.
        process.waitForReadyRead(PollMs);
    }
}

} // namespace

// The message is stored as UTF-8, so what() has to be decoded with QString::fromUtf8.
MediaToolUnfinished::MediaToolUnfinished(Reason reason, const QString& message)
    : std::runtime_error(message.toStdString())
    , m_reason(reason)
{}

QString findBundledTool(const QString& tool, const QString& baseDirectory)
{
    const QString base = baseDirectory.isEmpty() ? QCoreApplication::applicationDirPath() : baseDirectory;
    // A relative base would make the result depend on the current working directory.
    if (base.isEmpty() || QDir::isRelativePath(base))
        return {};
    const QDir dir(base);
    for (const QString& folder :
         {dir.filePath(QStringLiteral("../Helpers")), dir.filePath(QStringLiteral("tools/ffmpeg"))}) {
        const QFileInfo candidate(QDir(folder).filePath(tool));
        // The link test concerns the tool file itself, not its parent folders. The canonical path
        // also removes the "..": base /opt/app/bin gives /opt/app/Helpers/ffmpeg.
        if (candidate.isFile() && !candidate.isSymLink() && candidate.isExecutable())
            return candidate.canonicalFilePath();
    }
    return {};
}

QString bundledFfmpegPath()
{
    return findBundledTool(QStringLiteral("ffmpeg"));
}

MediaToolExit runMediaToolToExit(const QString& program, const QStringList& arguments, GenerationControl& control,
                                 const MediaOutputHandler& handler, const MediaToolLimits& limits)
{
    QProcess process;
    checkCanceled(control);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // A pipe of 1 MiB instead of 64 KiB lets the tool keep decoding while the handler works on the last
    // chunk (a raw 1080p frame is 8 MiB). Set from the child's side; a refusal keeps the default size.
    process.setChildProcessModifier([] { ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, OutputPipeBytes); });
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(limits.startMs)) {
        // Read before kill(), which can replace the process's error text with that of the forced
        // end.
        const QString reason = process.errorString();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(KillWaitMs);
        }
        throw MediaToolUnfinished(MediaToolUnfinished::Reason::NotStarted,
                                  QStringLiteral("内置视频组件启动失败，请重新安装完整Orvane。\n%1").arg(reason));
    }
    try {
        // Cancellation, time-outs and handler exceptions all leave through the catch below, and
        // the bare rethrow keeps their type, so callers can still tell MediaToolUnfinished apart.
        return runStarted(process, control, handler, limits);
    } catch (...) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(KillWaitMs);
        }
        throw;
    }
}

void runMediaTool(const QString& program, const QStringList& arguments, GenerationControl& control,
                  const MediaOutputHandler& handler, const MediaToolLimits& limits)
{
    const MediaToolExit exit = runMediaToolToExit(program, arguments, control, handler, limits);
    // Exit code 0 is not enough: a single warning line fails the run, while error output of
    // nothing but whitespace passes.
    if (!exit.succeeded() || !exit.errors.trimmed().isEmpty())
        throwRuntimeError(QStringLiteral("视频解析／解码失败：%1").arg(QString::fromUtf8(exit.errors).trimmed()));
}

} // namespace orvane
