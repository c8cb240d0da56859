// Shared by the recording tests: a fake ffmpeg and ffprobe written as shell scripts; the ffmpeg records what it
// was asked.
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
// written aside and renamed, so a reader never sees half of them), starts its output (the last argument, after
// "file:") with a few header bytes as ffmpeg does, keeps what arrives on its descriptor 3 (the sound, when an
// argument names "pipe:3") in sound<N>.raw, and behaves as mode<N> says: "ok" (the default) keeps its input in
// frames<N>.raw (the primer first) and ends its output with "x"; "broken" does the same but leaves an output
// the fake ffprobe cannot read; "late" waits a second and a half before it reads, as a slow start does;
// "early" exits at once; "noisy" writes 100,000 bytes of error output and exits 1; "hang" sleeps without
// reading; "slow" reads 4 KiB of its input every 0.2 s, an encoder far too slow for its frames; "lagging"
// reads as slowly for five seconds, then as "ok" does (its frames<N>.raw holds the whole input).
inline const QByteArray FakeFfmpeg = R"(dir=$(dirname "$0")
if [ "$2" = "-encoders" ]; then cat "$dir/encoders.txt"; exit 0; fi
n=$(ls "$dir" | grep -c '\.args$')
for a in "$@"; do printf '%s\n' "$a"; done > "$dir/run$n.part"
mv "$dir/run$n.part" "$dir/run$n.args"
mode=ok
[ -f "$dir/mode$n" ] && mode=$(cat "$dir/mode$n")
sound=
for last in "$@"; do
    case "$last" in pipe:3) sound=yes ;; esac
done
output=${last#file:}
printf 'head' > "$output"
if [ -n "$sound" ]; then cat <&3 > "$dir/sound$n.raw" & fi
exec 3<&-
case "$mode" in
slow) while :; do dd bs=4096 count=1 status=none of=/dev/null; sleep 0.2; done ;;
lagging)
    { for i in $(seq 25); do dd bs=4096 count=1 status=none; sleep 0.2; done; cat; } > "$dir/frames$n.raw"
    wait; printf 'x' >> "$output"; exit 0 ;;
early) exit 0 ;;
noisy) awk 'BEGIN { for (i = 0; i < 100000; i++) printf "%c", 65 + i % 26 }' >&2; exit 1 ;;
hang) exec sleep 30 ;;
late) sleep 1.5 ;;
esac
cat > "$dir/frames$n.raw"
wait
case "$mode" in broken) printf 'broken' >> "$output" ;; *) printf 'x' >> "$output" ;; esac
)";

// A fake ffprobe beside the fake ffmpeg: a file the fake ffmpeg finished reads back as one frame of 40 ms;
// a missing one, or one it left "broken", does not open.
inline const QByteArray FakeFfprobe = R"(for last in "$@"; do :; done
file=${last#file:}
if [ ! -s "$file" ] || grep -q broken "$file"; then echo "$file: Invalid data found when processing input" >&2; exit 1; fi
for a in "$@"; do [ "$a" = "-count_frames" ] && { echo 1; exit 0; }; done
echo '0.000000,0.040000'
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
    const QString probe = QDir(folder).filePath(QStringLiteral("ffprobe"));
    if (!QDir().mkpath(folder) || !writeBytes(tool, "#!/bin/sh\n" + FakeFfmpeg) ||
        !QFile(tool).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
        !writeBytes(probe, "#!/bin/sh\n" + FakeFfprobe) ||
        !QFile(probe).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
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
