#!/usr/bin/env bash
# The launcher window's start-up and resting costs on a private Xvfb with
# Mesa's software OpenGL, against a bare GLFW window (bench/bare_window.c: the
# same OpenGL 2.1 context, only a clear and a swap):
#   - first frame: time from process start to the first swapped frame, in
#     paired rounds (bare and launcher back to back, order alternating); the
#     ratio launcher / bare per round, median and range; and, for reference,
#     the same ratio against a bare window that draws one textured triangle
#     (bench/bare_window.c draw), the least any window that draws pays, and
#     what that triangle alone costs (drawing bare / bare);
#   - idle CPU of the launcher over 10 s, and its peak memory at rest.
#   bench/window.sh [BUILD_DIR] [ROUNDS]     (defaults: build, 15)
# Goals: first frame <= 1.15 x the bare window, idle CPU 0, memory < 150 MiB.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
rounds="${2:-15}"
launcher="$build/src/app/Quivex-Launcher"
[ -x "$launcher" ] || { echo "build the launcher first: $launcher" >&2; exit 1; }

work="$(mktemp -d)"
xvfb_pid=""
program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

bare="$work/bare-window"
cc -O2 -o "$bare" "$root/bench/bare_window.c" $(pkg-config --cflags --libs glfw3 gl)

# Xvfb picks a free display and writes its number to fd 3.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/displayfd" 2>/dev/null &
xvfb_pid=$!
read -r display <"$work/displayfd"
export DISPLAY=":$display"
mkdir -p "$work/home"
export HOME="$work/home"
# Developer builds: a closed loopback port keeps the startup check off the
# real update server (it goes offline at once).
export QUIVEX_DEV_BASE_URL="https://127.0.0.1:1"
export QUIVEX_REPORT_FIRST_FRAME=1

# Both programs write their first-frame line into one pipe, held open here so
# that reading it never waits on a poll loop.
mkfifo "$work/frames"
exec 4<>"$work/frames"

ticks="$(getconf CLK_TCK)"
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# Starts a program and waits for its first frame: frame_ms is the time since
# its start; the program stays up as $program_pid.
start_program() {
  local start line
  start="$(date +%s%N)"
  "$@" 2>&4 &
  program_pid=$!
  while read -r line <&4; do
    case "$line" in first-frame-unix-ns*) break ;; esac
  done
  frame_ms="$(awk -v s="$start" -v f="${line#first-frame-unix-ns }" 'BEGIN {printf "%.1f", (f - s) / 1e6}')"
  frame_cpu_ms="$(( $(cpu_ticks "$program_pid") * 1000 / ticks ))"
}
# The next program starts on a settled machine: right after a kill the X
# server spends some 40 ms of CPU on the closed window, and without a pause
# whichever program came second in a round took 15 ms longer.
stop_program() { kill "$program_pid"; wait "$program_pid" 2>/dev/null || true; program_pid=""; sleep 0.2; }

ratio_of() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }

ratios=()
draw_ratios=()
one_draw_ratios=()
bare_times=()
launcher_times=()
for i in $(seq "$rounds"); do
  if [ $((i % 2)) -eq 1 ]; then
    start_program "$bare"; b="$frame_ms"; bc="$frame_cpu_ms"; stop_program
    start_program "$launcher"; l="$frame_ms"; lc="$frame_cpu_ms"; stop_program
  else
    start_program "$launcher"; l="$frame_ms"; lc="$frame_cpu_ms"; stop_program
    start_program "$bare"; b="$frame_ms"; bc="$frame_cpu_ms"; stop_program
  fi
  start_program "$bare" draw; d="$frame_ms"; stop_program
  ratio="$(ratio_of "$l" "$b")"
  echo "round $i: bare $b ms ($bc ms CPU), launcher $l ms ($lc ms CPU), ratio $ratio; bare drawing $d ms"
  ratios+=("$ratio"); draw_ratios+=("$(ratio_of "$l" "$d")"); one_draw_ratios+=("$(ratio_of "$d" "$b")")
  bare_times+=("$b"); launcher_times+=("$l")
done

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
lowest() { printf '%s\n' "$@" | sort -g | head -1; }
highest() { printf '%s\n' "$@" | sort -g | tail -1; }
# "MEDIANx (range LOWEST-HIGHEST)" of the ratios given.
spread() { echo "$(median "$@")x (range $(lowest "$@")-$(highest "$@"))"; }

# One more launcher, left to settle, then watched at rest.
start_program "$launcher"
sleep 2
before="$(cpu_ticks "$program_pid")"
sleep 10
after="$(cpu_ticks "$program_pid")"
idle="$(awk -v t="$(( after - before ))" -v hz="$ticks" 'BEGIN {printf "%.2f", t / hz / 10 * 100}')"
hwm="$(awk '/VmHWM/ {printf "%.1f", $2 / 1024}' "/proc/$program_pid/status")"
rss="$(awk '/VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$program_pid/status")"

echo
echo "first frame, launcher / bare window, median of $rounds rounds: $(spread "${ratios[@]}")    goal <= 1.15x"
echo "  bare window median $(median "${bare_times[@]}") ms, launcher median $(median "${launcher_times[@]}") ms"
echo "  against a bare window that draws one textured triangle: $(spread "${draw_ratios[@]}")"
echo "  what that one triangle costs, drawing / clear-only bare window: $(spread "${one_draw_ratios[@]}")"
echo "idle CPU over 10 s:    $idle %    goal 0"
echo "memory at rest:        $rss MiB resident, peak $hwm MiB    goal < 150 MiB"
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; GL: Mesa software"
