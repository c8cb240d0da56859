// Shared by the recording tests: a fake ffmpeg and ffprobe written as shell scripts; the ffmpeg records what it
// was asked.
#pragma once

#include "media/EncoderCapabilities.h"
#include "recording/ScreenRecordingService.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

namespace orvane::recordingtest {

// A fake ffmpeg: "-encoders" adds a line to listings.log, waits the seconds listdelay names (when there is one),
// prints encoders.txt and adds a line to listed.log; every other run writes its arguments to run<N>.args (whole:
// written aside and renamed, so a reader never sees half of them), opens its output as ffmpeg does, once (a
// folder removed meanwhile does not stop it), starts it (the last argument, after
// "file:") with a few header bytes as ffmpeg does, keeps what arrives on its descriptor 3 (the sound, when an
// argument names "pipe:3") in sound<N>.raw, and behaves as mode<N> says: "ok" (the default) keeps its input in
// frames<N>.raw (the primer first) and ends its output with "x"; "broken" does the same but leaves an output
// the fake ffprobe cannot read; "late" waits a second and a half before it reads, as a slow start does;
// "early" exits at once; "noisy" writes 100,000 bytes of error output and exits 1; "hang" sleeps without
// reading; "slow" reads 4 KiB of its input every 0.2 s, an encoder far too slow for its frames; "lagging"
// reads as slowly for five seconds, then as "ok" does (its frames<N>.raw holds the whole input); "big" is "ok"
// with 2 KiB more output, as an MP4 export wants; "killed" reads a frame and the primer, then is killed;
// "counted" is "ok" with the number of frames after the primer at the end of its output, "counted:K" with at
// most K of them, as a file a full disk cut short.
inline const QByteArray FakeFfmpeg = R"sh(dir=$(dirname "$0")
if [ "$2" = "-encoders" ]; then
    echo listing >> "$dir/listings.log"
    [ -f "$dir/listdelay" ] && sleep "$(cat "$dir/listdelay")"
    cat "$dir/encoders.txt"; echo listed >> "$dir/listed.log"; exit 0
fi
n=$(ls "$dir" | grep -c '\.args$')
for a in "$@"; do printf '%s\n' "$a"; done > "$dir/run$n.part"
mv "$dir/run$n.part" "$dir/run$n.args"
mode=ok
[ -f "$dir/mode$n" ] && mode=$(cat "$dir/mode$n")
sound=
size=
for last in "$@"; do
    case "$last" in pipe:3) sound=yes ;; esac
    [ "$previous" = "-s:v" ] && size=$last
    previous=$last
done
output=${last#file:}
exec 4> "$output"
printf 'head' >&4
if [ -n "$sound" ]; then cat <&3 > "$dir/sound$n.raw" & fi
exec 3<&-
case "$mode" in
slow) while :; do dd bs=4096 count=1 status=none of=/dev/null; sleep 0.2; done ;;
lagging)
    { for i in $(seq 25); do dd bs=4096 count=1 status=none; sleep 0.2; done; cat; } > "$dir/frames$n.raw"
    wait; printf 'x' >&4; exit 0 ;;
early) exit 0 ;;
noisy) awk 'BEGIN { for (i = 0; i < 100000; i++) printf "%c", 65 + i % 26 }' >&2; exit 1 ;;
hang) exec sleep 30 ;;
killed) dd bs=768 count=2 iflag=fullblock status=none of=/dev/null; kill -KILL $$ ;;
late) sleep 1.5 ;;
esac
cat > "$dir/frames$n.raw"
wait
case "$mode" in
broken) printf 'broken' >&4 ;;
big) head -c 2048 /dev/zero >&4 ;;
counted*)
    count=$(( $(wc -c < "$dir/frames$n.raw") / (${size%x*} * ${size#*x} * 3) - 1 ))
    keep=${mode#counted}; keep=${keep#:}
    [ -n "$keep" ] && [ "$keep" -lt "$count" ] && count=$keep
    printf 'xframes=%s' "$count" >&4 ;;
*) printf 'x' >&4 ;;
esac
)sh";

// A fake ffprobe beside the fake ffmpeg: a file the fake ffmpeg finished reads back as one frame of 40 ms, or
// as the frames it counted; a missing one, or one it left "broken", does not open, and it names the file as
// ffprobe does.
inline const QByteArray FakeFfprobe = R"(for last in "$@"; do :; done
file=${last#file:}
if [ ! -s "$file" ] || grep -q broken "$file"; then echo "$last: Invalid data found when processing input" >&2; exit 1; fi
for a in "$@"; do [ "$a" = "-count_frames" ] && { echo 1; exit 0; }; done
count=$(sed -n 's/.*frames=\([0-9]*\).*/\1/p' "$file")
awk -v n="${count:-1}" 'BEGIN { for (i = 0; i < n; i++) printf "%.6f,0.040000\n", i * 0.04 }'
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

// Installs the fake as <baseFolder>/tools/ffmpeg/ffmpeg listing `encoders`; `modes` are the modes of its runs
// (the listing not counted). With `learnt` its listing is learnt before this returns, as the program learns it
// ahead of a recording. Returns the folder the fake keeps its records in ("" on failure).
inline QString installFakeFfmpeg(const QString& baseFolder, const QString& encoders, const QStringList& modes = {},
                                 bool learnt = true)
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
    if (learnt && EncoderCapabilities::wait(tool).outcome != EncoderListing::Outcome::Listed)
        return {};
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
