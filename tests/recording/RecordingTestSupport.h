// Shared by the recording tests: a fake ffmpeg written as a shell script that records what it was asked.
#pragma once

#include "recording/ScreenRecordingService.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

namespace orvane::recordingtest {

// A fake ffmpeg: "-encoders" prints encoders.txt; every other run writes its arguments to run<N>.args (whole:
// written aside and renamed, so a reader never sees half of them), starts
// a video run's output with a few header bytes as ffmpeg does, and behaves as mode<N> says: "ok" (the
// default) keeps the video run's input in frames<N>.raw and writes into its last argument "x", or for a run
// that reads the raw sound file, that file's size in bytes; "sound" copies that raw sound file into its last
// argument; "early" exits at once; "noisy" writes 100,000 bytes of error output and exits 1; "hang" sleeps
// without reading; "slow" reads 4 KiB of its input every 0.2 s, an encoder far too slow for its frames;
// "lagging" reads as slowly for five seconds, then as "ok" does (its frames<N>.raw holds the whole input).
inline const QByteArray FakeFfmpeg = R"(dir=$(dirname "$0")
if [ "$2" = "-encoders" ]; then cat "$dir/encoders.txt"; exit 0; fi
n=$(ls "$dir" | grep -c '\.args$')
for a in "$@"; do printf '%s\n' "$a"; done > "$dir/run$n.part"
mv "$dir/run$n.part" "$dir/run$n.args"
mode=ok
[ -f "$dir/mode$n" ] && mode=$(cat "$dir/mode$n")
output=x
sound=
for last in "$@"; do
    case "$last" in *.audio.f32) sound=$last; output=$(wc -c < "$last") ;; esac
done
case "$last" in *.video.mp4) printf 'head' > "$last" ;; esac
case "$mode" in
slow) while :; do dd bs=4096 count=1 status=none of=/dev/null; sleep 0.2; done ;;
lagging)
    { for i in $(seq 25); do dd bs=4096 count=1 status=none; sleep 0.2; done; cat; } > "$dir/frames$n.raw"
    printf '%s' "$output" > "$last"; exit 0 ;;
sound) cp "$sound" "$last"; exit 0 ;;
early) exit 0 ;;
noisy) awk 'BEGIN { for (i = 0; i < 100000; i++) printf "%c", 65 + i % 26 }' >&2; exit 1 ;;
hang) exec sleep 30 ;;
esac
case "$last" in *.video.mp4) cat > "$dir/frames$n.raw" ;; esac
printf '%s' "$output" > "$last"
)";

inline const QString X264Line = QStringLiteral(" V....D libx264              libx264 H.264 / AVC (codec h264)\n");
inline const QString AacLine = QStringLiteral(" A....D aac                  AAC (Advanced Audio Coding)\n");

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

// Installs the fake as <baseFolder>/tools/ffmpeg/ffmpeg listing `encoders`; `modes` are the modes of the
// runs after the probe. Returns the folder the fake keeps its records in ("" on failure).
inline QString installFakeFfmpeg(const QString& baseFolder, const QString& encoders, const QStringList& modes = {})
{
    const QString folder = QDir(baseFolder).filePath(QStringLiteral("tools/ffmpeg"));
    const QString tool = QDir(folder).filePath(QStringLiteral("ffmpeg"));
    if (!QDir().mkpath(folder) || !writeBytes(tool, "#!/bin/sh\n" + FakeFfmpeg) ||
        !QFile(tool).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
        !writeBytes(QDir(folder).filePath(QStringLiteral("encoders.txt")),
                    (QStringLiteral("Encoders:\n V..... = Video\n ------\n") + encoders).toUtf8()))
        return {};
    for (int run = 0; run < modes.size(); ++run) {
        if (!writeBytes(QDir(folder).filePath(QStringLiteral("mode%1").arg(run)), modes[run].toUtf8()))
            return {};
    }
    return folder;
}

// The states a spy on `stateChanged` saw, in order.
inline QList<orvane::ScreenRecordingService::State> statesOf(const QSignalSpy& spy)
{
    QList<orvane::ScreenRecordingService::State> states;
    for (const QList<QVariant>& arguments : spy)
        states << arguments.at(0).value<orvane::ScreenRecordingService::State>();
    return states;
}

} // namespace orvane::recordingtest
