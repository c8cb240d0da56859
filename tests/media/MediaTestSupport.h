// Shared by the media tests: fake tools written as shell scripts, and small clips made with the bundled ffmpeg.
#pragma once

#include "media/MediaTools.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

namespace orvane::mediatest {

// Writes an executable /bin/sh script `name` with `body` into `folder` (created when missing).
inline QString writeScript(const QString& folder, const QString& name, const QByteArray& body)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// A fake tool `name` in `folder` that runs `answer` (shell commands) only once the file `release` exists, or
// after a minute, so that a failing test leaves no tool behind for long.
inline QString heldTool(const QString& folder, const QString& name, const QString& release, const QByteArray& answer)
{
    return writeScript(folder, name,
                       "i=0; while [ ! -e '" + release.toUtf8() +
                           "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n" + answer);
}

// A fake ffprobe/ffmpeg that prints the contents of `outputFile` and exits 0.
inline QString cannedTool(const QString& folder, const QString& name, const QString& outputFile)
{
    return writeScript(folder, name, "exec cat '" + outputFile.toUtf8() + "'");
}

inline QString bundledTool(const QString& name)
{
    return findBundledTool(name);
}

// Runs the bundled ffmpeg with `arguments` (an output path last); "" on success, else its error output.
inline QString runFfmpeg(const QStringList& arguments)
{
    QProcess process;
    process.start(bundledTool(QStringLiteral("ffmpeg")), QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"),
                                                                     QStringLiteral("error"), QStringLiteral("-y")} +
                                                             arguments);
    if (!process.waitForFinished(-1))
        return QStringLiteral("ffmpeg did not finish");
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString::fromUtf8(process.readAllStandardError()) + QStringLiteral(" (exit %1)").arg(process.exitCode());
    return {};
}

// A test-pattern clip made at test time: `size` at `rate` for `seconds`, H.264 in yuv420p.
inline QString makeClip(const QString& path, const QString& size, int rate, double seconds,
                        const QStringList& extra = {})
{
    return runFfmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("testsrc2=size=%1:rate=%2").arg(size).arg(rate), QStringLiteral("-t"),
                                 QString::number(seconds)} +
                     (extra.isEmpty() ? QStringList{QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                                    QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")}
                                      : extra) +
                     QStringList{path});
}

// The message of the std::exception `action` throws, or "" when it returns.
inline QString thrownMessage(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace orvane::mediatest
