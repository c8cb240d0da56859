// Finding the bundled ffmpeg/ffprobe executables and running one tool invocation to its end.
#pragma once

#include "jobs/GenerationControl.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace orvane {

// Canonical path of the tool `tool` ("ffmpeg" or "ffprobe") beside the running executable, or "" when
// there is none. `baseDirectory` replaces the executable's folder; a relative one finds nothing. Looks in
// "../Helpers", then "tools/ffmpeg", and takes only a regular, executable file that is not a symbolic link.
QString findBundledTool(const QString& tool, const QString& baseDirectory = {});
// findBundledTool("ffmpeg").
QString bundledFfmpegPath();

// Thrown by the runners when a tool did not start or passed a time limit: it says nothing about the tool's
// input. what() is the user's message.
class MediaToolUnfinished : public std::runtime_error {
public:
    enum class Reason { NotStarted, TimedOut };
    MediaToolUnfinished(Reason reason, const QString& message);
    Reason reason() const { return m_reason; }

private:
    Reason m_reason;
};

// Receives standard output in arrival order; chunk borders carry no meaning. May throw to stop the run.
using MediaOutputHandler = std::function<void(const QByteArray& chunk)>;

// Time limits of one run, in milliseconds. A limit is exceeded only when passed, never when reached.
struct MediaToolLimits {
    int startMs = 5000;
    qint64 idleMs = 30000;    // without standard output
    qint64 totalMs = 1800000; // in all
};

// Runs `program` with `arguments` on the calling thread and hands its standard output to `handler` in
// chunks of at most 64 KiB. Returns only after a normal exit with code 0 and no error output; otherwise
// throws std::runtime_error with the user's message ("已取消", tool failure with the last 32 KiB of its error
// output), MediaToolUnfinished for a start failure or a time-out. An exception of the handler passes unchanged. The child never
// outlives a failed call.
void runMediaTool(const QString& program, const QStringList& arguments, GenerationControl& control,
                  const MediaOutputHandler& handler, const MediaToolLimits& limits = {});

// How a tool that ran ended.
struct MediaToolExit {
    bool crashed = false; // ended by a signal
    int code = 0;         // its exit code, or the signal that ended it
    QByteArray errors;    // the last 32 KiB of its error output
    bool succeeded() const { return !crashed && code == 0; }
};

// runMediaTool that leaves the judging of the exit to the caller: returns how the tool ended, whatever its
// exit code and error output. Throws std::runtime_error only when the run could not be watched to its end
// (canceled, not started, past a limit) or the handler threw.
MediaToolExit runMediaToolToExit(const QString& program, const QStringList& arguments, GenerationControl& control,
                                 const MediaOutputHandler& handler, const MediaToolLimits& limits = {});

} // namespace orvane
