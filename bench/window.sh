#!/usr/bin/env bash
# The launcher window's start-up and resting costs, on a private Xvfb with
# Mesa's software OpenGL: time from process start to the first frame, CPU use
# while idle for 10 s, and peak memory at rest.
#   bench/window.sh [BUILD_DIR]     (default: build)
# Goals: first frame < 300 ms, idle CPU < 0.5 %, peak memory < 150 MiB.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
launcher="$build/src/app/Quivex-Launcher"
[ -x "$launcher" ] || { echo "build the launcher first: $launcher" >&2; exit 1; }

work="$(mktemp -d)"
xvfb_pid=""
launcher_pid=""
cleanup() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to fd 3.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/displayfd" 2>/dev/null &
xvfb_pid=$!
read -r display <"$work/displayfd"
export DISPLAY=":$display"
mkdir -p "$work/home"
# Developer builds: a closed loopback port keeps the startup check off the
# real update server (it goes offline at once).
export QUIVEX_DEV_BASE_URL="https://127.0.0.1:1"

ticks="$(getconf CLK_TCK)"
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

runs=5
first_frames=()
for i in $(seq "$runs"); do
  rm -f "$work/stderr"
  start="$(date +%s%N)"
  HOME="$work/home" QUIVEX_REPORT_FIRST_FRAME=1 "$launcher" 2>"$work/stderr" &
  launcher_pid=$!
  until grep -q first-frame-unix-ns "$work/stderr" 2>/dev/null; do sleep 0.005; done
  frame="$(awk '/first-frame-unix-ns/ {print $2}' "$work/stderr")"
  cpu="$(cpu_ticks "$launcher_pid")"
  first_frames+=("$(( (frame - start) / 1000000 ))")
  echo "run $i: first frame after $(( (frame - start) / 1000000 )) ms, $(( cpu * 1000 / ticks )) ms of CPU so far"
  if [ "$i" -lt "$runs" ]; then
    kill "$launcher_pid"; wait "$launcher_pid" 2>/dev/null || true
  fi
done
median="$(printf '%s\n' "${first_frames[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")"

# The last launcher stays up: let it settle, then watch it rest.
sleep 2
before="$(cpu_ticks "$launcher_pid")"
sleep 10
after="$(cpu_ticks "$launcher_pid")"
idle="$(awk -v t="$(( after - before ))" -v hz="$ticks" 'BEGIN {printf "%.2f", t / hz / 10 * 100}')"
hwm="$(awk '/VmHWM/ {printf "%.1f", $2 / 1024}' "/proc/$launcher_pid/status")"

echo
echo "first frame (median of $runs): $median ms    goal < 300 ms"
echo "idle CPU over 10 s:            $idle %    goal < 0.5 %"
echo "peak memory (VmHWM):           $hwm MiB    goal < 150 MiB"
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; GL: Mesa software"
