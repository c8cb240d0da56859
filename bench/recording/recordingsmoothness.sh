#!/usr/bin/env bash
# Records a counter that changes 100 times a second, at 25 fps over a 291 × 291 region, with the real program
# (the screen recording panel of its animation editor, driven with xdotool) and, at the same moment and
# region, with the bundled ffmpeg's x11grab alone, under busy processes; reads both files back frame by frame.
# x11grab alone writes its grabs raw (no encoder, into NUT): the most a grab of the moment can keep, so the
# program, which encodes as it records, is measured against the grab itself.
#
# The program runs on an X server of its own with a throwaway HOME; its widgets are found through the
# accessibility bus (widgets.py). The counter is bench_recordingload's animation, which also shows the
# counter as a time code: one code is one picture, so a repeated picture is told from a new one although
# the lossy encoder codes a repeat again with small differences (which framemd5's hashes take for a change).
# Per run it prints each file's frames, how many differ from the frame before by hash and by time code,
# and over the moment both recorded (the time codes both files span) the distinct moments each kept, how
# late x11grab's first frame came and how far before the stop click the program's file ends; then every repeated-frame figure the program reported
# (ORVANE_RECORDING_PROBE: the figure and the frames written at each report) against the repeats the file
# holds among those frames (and the frames it dropped because its encoder was too far behind), and the last
# figure its panel showed. In total: recordings saved, the shares and the ratios program / x11grab alone, how
# many figures equal the file's repeats, and the machine's load at the start of every run. Each run also
# prints how much older the file's first frame is than its second (beyond one frame period): the first frame
# should be the moment the recording's clock started, not an older one.
#
# Usage: bench/recording/recordingsmoothness.sh [build dir, default build/bench] [runs, default 5]
#        [busy processes, default 6] [program, default the build's bin/orvane: another build as a baseline]
#        [load, default 0: spinners are added beside the busy processes until the machine's one-minute
#         load is at least this, before the first run and whenever it falls below it; they run until the end]
# Needs the build's orvane and bench_recordingload, Xvfb, xdotool, dbus-run-session and at-spi2-core.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build/bench}" && pwd)"
runs="${2:-5}"
busy="${3:-6}"
program="$(realpath "${4:-$build/bin/orvane}")"
load_target="${5:-0}"
bench="$build/bin/bench_recordingload"
ffmpeg="$build/bin/tools/ffmpeg/ffmpeg"
for tool in "$program" "$bench" "$ffmpeg"; do
    [ -x "$tool" ] || { echo "error: no $tool; build the targets orvane and bench_recordingload" >&2; exit 2; }
done

# Everything runs inside a session bus of its own, which the accessibility bus needs.
if [ -z "${ORVANE_SMOOTHNESS_BUS:-}" ]; then
    ORVANE_SMOOTHNESS_BUS=1 exec dbus-run-session -- "$0" "$build" "$runs" "$busy" "$program" "$load_target"
fi

widgets="/usr/bin/python3 $root/bench/recording/widgets.py"
work="$(mktemp -d /tmp/recordingsmoothness.XXXXXX)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    [ -f "$work/spinners" ] && while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$work/spinners"
    wait 2>/dev/null || true
}
trap cleanup EXIT

# The region: right of the program's window, on a screen wide enough for both.
fps=25
seconds=4
rx=1700
ry=200
side=291

n=$(( 600 + RANDOM % 300 ))
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n+1)); done
Xvfb ":$n" -screen 0 2400x1200x24 +extension GLX -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
export DISPLAY=":$n" QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids+=($!)
sleep 1

# Ahead of the busy processes where the system lets it, so that the picture itself changes on time and both
# recorders are measured against the same steady source.
nice -n -10 "$bench" --animate $((rx - 100)) $((ry - 100)) "$work/animation-start" >/dev/null 2>&1 &
pids+=($!)
mkdir -p "$work/home"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 ORVANE_RECORDING_PROBE=1 \
    "$program" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=($program_pid)

# The counter on the screen now (the animation's time code).
screen_code() {
    /usr/bin/python3 -c "import time; print(int((time.monotonic() * 1000 - $(cat "$work/animation-start")) // 10))"
}

# Clicks the first shown widget of `role` whose name matches `regex`, waiting up to 60 s for it.
click() {
    local found
    found="$($widgets find "$1" "$2" 60)" || { echo "error: no $1 matching '$2' in the program" >&2; exit 1; }
    read -r x y _ <<<"$found"
    xdotool mousemove --sync "$x" "$y" click 1
}

click 'check box' '^(Animation|动画)$'
click 'push button' '^(Screen recording|录屏)$'
click 'push button' '^(Select region|框选区域)$'
# The region selector covers the screen: drag the region out, then accept it with a double click inside. Its
# confirm button shows that it is up, which takes seconds on a busy machine.
$widgets find 'push button' '^(Confirm region|确认区域)$' 60 >/dev/null || { echo "error: no region selector" >&2; exit 1; }
sleep 1
xdotool mousemove --sync "$rx" "$ry" mousedown 1
for step in 1 2 3 4; do xdotool mousemove --sync $((rx + (side - 1) * step / 4)) $((ry + (side - 1) * step / 4)); done
xdotool mouseup 1
sleep 0.3
xdotool mousemove --sync $((rx + side / 2)) $((ry + side / 2)) click --repeat 2 --delay 80 1
label="$($widgets find label "^[0-9]+ × [0-9]+ · (Adjustable|可重新调整)$" 30)" || { echo "error: the region was not taken" >&2; exit 1; }
echo "region: ${label#* * * }"
# System sound off: x11grab alone records no sound either, and the X server has none.
audio="$($widgets find 'check box' '^(System audio|系统声音)$' 30)"
read -r x y checked _ <<<"$audio"
[ "$checked" = 1 ] && xdotool mousemove --sync "$x" "$y" click 1

# The panel's buttons stay where they are: found once, clicked at once when it matters.
read -r start_x start_y _ <<<"$($widgets find 'push button' '^(● Start recording|● 开始录制)$' 30)"
read -r stop_x stop_y _ <<<"$($widgets find 'push button' '^(■ Stop and save|■ 停止并保存)$' 30)"

hints="$work/hints.txt"
$widgets watch label '^(Preview the recording|录制时在动画画布预览)' "$hints" &
pids+=($!)
xdotool mousemove --sync 10 10

for _ in $(seq 1 "$busy"); do
    timeout 1800 /bin/sh -c 'while :; do :; done' &
    pids+=($!)
done
# The load asked for, on a machine whose other work comes and goes: every three seconds one spinner more
# while both the one-minute average and the threads runnable now are below it. Before the first run the
# average (which follows within a minute or two) is waited for, five minutes at the most.
touch "$work/spinners"
if [ "$load_target" -gt 0 ]; then
    (
        while :; do
            if awk -v t="$load_target" '{ split($4, r, "/"); exit !($1 < t && r[1] < t) }' /proc/loadavg; then
                timeout 1800 /bin/sh -c 'while :; do :; done' &
                echo $! >>"$work/spinners"
            fi
            sleep 3
        done
    ) &
    pids+=($!)
    deadline=$((SECONDS + 300))
    while awk -v t="$load_target" '{ exit !($1 < t) }' /proc/loadavg && [ $SECONDS -lt $deadline ]; do sleep 3; done
fi
sleep 1
echo "program: $program"
echo "load before: $(cat /proc/loadavg)"

# The newest hint line.
hint() { tail -n 1 "$hints" 2>/dev/null | cut -d' ' -f2-; }
# The program's own word, for a machine so busy that the hint's watcher over the accessibility bus falls
# behind: the probe reports each second of recording and the end (the file read back, or the failure). The
# recording's file is the new one among its recordings: ffmpeg writes it from the start.
recordings="$work/home/Videos/Orvane/Recordings"
saved_files() { ls "$recordings" 2>/dev/null | grep -E '\.mp4$' | sort || true; }
started() {
    tail -n +$((probe_from + 1)) "$work/program.log" | grep -Eq '^recording probe: progress [0-9]{4,} ms' ||
        hint | grep -Eq '(Recording|录制中) 00:0[1-9]'
}
wait_started() {
    local deadline=$((SECONDS + $1))
    while [ $SECONDS -lt $deadline ]; do
        started && return 0
        sleep 0.1
    done
    return 1
}
# The new recording's name once it is saved (read back by the program); fails when the program said it
# failed or nothing came in time.
wait_saved() {
    local deadline=$((SECONDS + $2)) new
    while [ $SECONDS -lt $deadline ]; do
        if tail -n +$((probe_from + 1)) "$work/program.log" | grep -q '^recording probe: saved:'; then
            new="$(comm -13 <(echo "$1") <(saved_files) | head -n 1)"
            [ -n "$new" ] && { echo "$new"; return 0; }
            return 1
        fi
        tail -n +$((probe_from + 1)) "$work/program.log" | grep -q '^recording probe: failed:' && return 1
        sleep 0.2
    done
    return 1
}

total_frames=0 total_distinct=0 total_changed=0 tool_frames=0 tool_distinct=0 tool_changed=0
saved=0 tool_saved=0 unreadable=0 figures_match=0 figures=0 all_periods=0 all_moments=0 all_tool_moments=0
first_ages=""
load_min="" load_max=""
for run in $(seq 1 "$runs"); do
    probe_from=$(wc -l <"$work/program.log")
    load_now=$(cut -d' ' -f1 /proc/loadavg)
    load_min=$(awk -v a="$load_now" -v b="${load_min:-$load_now}" 'BEGIN { print (a < b ? a : b) }')
    load_max=$(awk -v a="$load_now" -v b="${load_max:-$load_now}" 'BEGIN { print (a > b ? a : b) }')
    echo "run $run: load $load_now"
    before="$(saved_files)"
    xdotool mousemove --sync "$start_x" "$start_y" click 1 mousemove --sync 10 10
    # Like the program's own clock, the tool starts with the recording's first whole second. Its output rate
    # is named, as the program's capture names it: ffmpeg would guess it from the first grabs, and a burst of
    # them on a busy machine makes it twice the rate with every frame twice.
    if ! wait_started 120; then
        echo "run $run: the recording did not start: $(hint)"
        continue
    fi
    tool_file="$work/x11grab-$run.nut"
    launch_code=$(screen_code)
    "$ffmpeg" -hide_banner -loglevel error -nostdin -f x11grab -draw_mouse 1 -framerate "$fps" \
        -video_size "${side}x${side}" -i "$DISPLAY+$rx,$ry" -t "$seconds" -r "$fps" \
        -vf 'crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0' -c:v rawvideo -y "$tool_file" 2>"$work/x11grab-$run.log" &
    tool_pid=$!
    # The program's frames reach its file a little behind the screen: it records on a while after x11grab
    # stopped, so that its file holds the whole of x11grab's moment.
    wait "$tool_pid" && tool_ok=1 || tool_ok=0
    sleep 3
    last_shown="$(grep -E '(Recording|录制中) ' "$hints" | tail -n 1 | cut -d' ' -f2-)"
    stop_code=$(screen_code)
    xdotool mousemove --sync "$stop_x" "$stop_y" click 1 mousemove --sync 10 10
    if ! name="$(wait_saved "$before" 180)"; then
        echo "run $run: not saved: $(hint) $(tail -n +$((probe_from + 1)) "$work/program.log" | grep '^recording probe: failed:' | head -n 1)"
        continue
    fi
    echo "  $(tail -n +$((probe_from + 1)) "$work/program.log" | grep '^recording probe: saved:' | head -n 1 | cut -d' ' -f3-)"
    # The panel is back to idle (its Start enabled again) once it says where the file went: a Start clicked
    # before would meet a disabled button.
    idle_deadline=$((SECONDS + 60))
    while ! tail -n 4 "$hints" 2>/dev/null | grep -Eq '(Saved|已保存)' && [ $SECONDS -lt $idle_deadline ]; do sleep 0.2; done
    file="$recordings/$name"
    [ -s "$file" ] || { echo "run $run: saved file $file is missing"; continue; }
    saved=$((saved + 1))
    "$bench" --codes "$file" 2>/dev/null >"$work/codes-$run.txt"
    read -r _ frames _ distinct _ changed _ bad <<<"$("$bench" --frames "$file" 2>/dev/null)"
    total_frames=$((total_frames + frames)) total_distinct=$((total_distinct + distinct))
    total_changed=$((total_changed + changed)) unreadable=$((unreadable + bad))
    line="run $run: program $frames frames, $distinct distinct by hash, $changed changed by time code"
    if [ "$tool_ok" = 1 ] && read -r _ tframes _ tdistinct _ tchanged _ tbad <<<"$("$bench" --frames "$tool_file" 2>/dev/null)"; then
        tool_saved=$((tool_saved + 1))
        tool_frames=$((tool_frames + tframes)) tool_distinct=$((tool_distinct + tdistinct))
        tool_changed=$((tool_changed + tchanged)) unreadable=$((unreadable + tbad))
        # The same moment: the time codes that both files span.
        "$bench" --codes "$tool_file" 2>/dev/null >"$work/x11grab-codes-$run.txt"
        read -r lo hi <<<"$(awk '$1 >= 0 { if (first == "") first = $1; last = $1 } END { print first, last }' "$work/x11grab-codes-$run.txt")"
        read -r plo phi <<<"$(awk '$1 >= 0 { if (first == "") first = $1; last = $1 } END { print first, last }' "$work/codes-$run.txt")"
        plo_tool=$lo
        lo=$((lo > plo ? lo : plo)) hi=$((hi < phi ? hi : phi))
        # Distinct moments against the frame periods of that moment: fair to a file whose frames are not
        # one a period (x11grab alone sometimes writes twice as many frames as its seconds hold).
        periods=$(( (hi - lo) * fps / 100 + 1 ))
        moments=$(awk -v lo="$lo" -v hi="$hi" '$1 >= lo && $1 <= hi && !seen[$1]++ { c++ } END { print c + 0 }' "$work/codes-$run.txt")
        tool_moments=$(awk -v lo="$lo" -v hi="$hi" '$1 >= lo && $1 <= hi && !seen[$1]++ { c++ } END { print c + 0 }' "$work/x11grab-codes-$run.txt")
        all_periods=$((all_periods + periods)) all_moments=$((all_moments + moments)) all_tool_moments=$((all_tool_moments + tool_moments))
        line="$line; x11grab alone $tframes frames, $tdistinct distinct, $tchanged changed, its first frame $(( (plo_tool - launch_code) * 10 )) ms after its start; over the same moment ($periods frame periods) the program kept $moments moments, x11grab alone $tool_moments"
    else
        line="$line; x11grab alone failed: $(head -c 300 "$work/x11grab-$run.log")"
    fi
    echo "$line"
    # How far behind the screen the program's file ends: its last frame against the moment the stop was
    # clicked (negative: painted after that moment, while the click reached the program).
    echo "  the program's last frame: $(( (stop_code - $(awk '$1 >= 0 { last = $1 } END { print last }' "$work/codes-$run.txt")) * 10 )) ms before the stop click"
    # The first frame's age: how much older it is than the second, beyond one frame period.
    age=$(awk -v period=$((100 / fps)) 'NR == 1 { first = $1 } NR == 2 { if (first >= 0 && $1 >= 0) print ($1 - first - period) * 10; exit }' "$work/codes-$run.txt")
    echo "  the first frame: ${age:-n/a} ms older than one frame period before the second"
    [ -n "$age" ] && first_ages="$first_ages $age"
    # Every report of the repeated frames against the repeats the file holds among the frames written by then.
    tail -n +$((probe_from + 1)) "$work/program.log" | grep '^recording probe: \(progress\|end\) ' | while read -r _ _ moment ms _ written _ _ repeated _ dropped _; do
        held=$(head -n "$written" "$work/codes-$run.txt" | awk 'NR > 1 && $1 == previous { r++ } { previous = $1 } END { print r + 0 }')
        echo "  $moment at $ms ms: $repeated repeated of $written frames written; the file holds $held repeats among them; ${dropped:-0} dropped"
    done | tee "$work/figures-$run.txt"
    # The video's length against the recording clock: a capture at the wrong rate shows here.
    awk -v fps="$fps" '$1 == "end" { printf "  video %.2f s for %.2f s of recording\n", $8 / fps, $3 / 1000 }' "$work/figures-$run.txt"
    figures=$((figures + $(wc -l <"$work/figures-$run.txt")))
    figures_match=$((figures_match + $(awk '$5 == $(NF - 5) { m++ } END { print m + 0 }' "$work/figures-$run.txt")))
    echo "  the panel showed last while recording: $last_shown"
    echo "  and after saving: $(grep -E '(Video length|视频时长) ' "$hints" | tail -n 1 | sed -E 's/^[^ ]+ //')"
done
echo "load after: $(cat /proc/loadavg)"
echo "one-minute load at the runs' starts: ${load_min:-n/a} to ${load_max:-n/a} ($busy busy processes, $(wc -l <"$work/spinners") spinners added)"

share() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else printf "n/a" }'; }
ratio() { awk -v a="$1" -v b="$2" -v c="$3" -v d="$4" 'BEGIN { if (b > 0 && d > 0 && c > 0) printf "%.3f", (a / b) / (c / d); else printf "n/a" }'; }
echo "saved: program $saved/$runs, x11grab alone $tool_saved/$runs; unreadable time codes: $unreadable"
echo "distinct by hash (framemd5), whole files: program $(share $total_distinct $total_frames), x11grab alone $(share $tool_distinct $tool_frames), ratio $(ratio $total_distinct $total_frames $tool_distinct $tool_frames)"
echo "changed by time code, whole files: program $(share $total_changed $total_frames), x11grab alone $(share $tool_changed $tool_frames), ratio $(ratio $total_changed $total_frames $tool_changed $tool_frames)"
echo "distinct moments per frame period, same moment: program $(share $all_moments $all_periods), x11grab alone $(share $all_tool_moments $all_periods), ratio $(ratio $all_moments $all_periods $all_tool_moments $all_periods)"
echo "repeated-frame figures equal to the file's repeats: $figures_match/$figures"
echo "the first frame's age beyond one frame period (ms), per run:${first_ages:- n/a}"
echo "recordings and logs: $work"
