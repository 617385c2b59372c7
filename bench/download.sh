#!/usr/bin/env bash
# Package download throughput and memory: `quivex-tool download` against
# `curl -o` on the same loopback HTTPS server in the same run.
#
#   bench/download.sh [BUILD_DIR]        (default: build)
#
# Server: tests/server/update_server.py. Its HTTPS listener (TLS from Python,
# 1 MiB writes) is the launcher's own transport; its plain HTTP listener sends
# with sendfile, so there the server is no bottleneck and the clients' own
# overhead shows. Both clients write to /dev/null so the disk takes no part.
# Throughput is the best of RUNS alternating runs of each client (default 3).
# Goals: ratio >= 0.95; peak memory < 32 MiB, the same for 10 MiB and 1 GiB.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
tool="$build/quivex-tool"
runs="${RUNS:-3}"
[ -x "$tool" ] || { echo "build quivex-tool first: $tool" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/quivex-bench-XXXXXX")"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/root/files"
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$work/root/files/1g.bin"
head -c $((10 * 1024 * 1024)) /dev/urandom > "$work/root/files/10m.bin"

mkfifo "$work/line"
python3 "$root/tests/server/update_server.py" --root "$work/root" > "$work/line" &
server_pid=$!
read -r line < "$work/line"
port="$(sed -n 's/.*\bport=\([0-9]*\).*/\1/p' <<< "$line")"
ca="$(sed -n 's/.*\bca=\([^ ]*\).*/\1/p' <<< "$line")"
http_port="$(sed -n 's/.*\bhttp_port=\([0-9]*\).*/\1/p' <<< "$line")"

# Seconds taken by one command.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

# compare LABEL BASE_URL: best of $runs alternating downloads of 1 GiB by each client.
compare() {
  local label="$1" base="$2" best_tool="" best_curl=""
  for _ in $(seq "$runs"); do
    best_tool=$(smaller "$(seconds "$tool" download "$base/1g.bin" /dev/null --ca-file "$ca")" "$best_tool")
    best_curl=$(smaller "$(seconds curl -sS --cacert "$ca" -o /dev/null "$base/1g.bin")" "$best_curl")
  done
  awk -v label="$label" -v t="$best_tool" -v c="$best_curl" -v n="$runs" 'BEGIN {
    printf "1 GiB over %s on loopback, best of %d:\n", label, n
    printf "  quivex-tool download  %8.1f MiB/s\n", 1024 / t
    printf "  curl -o               %8.1f MiB/s\n", 1024 / c
    printf "  ratio tool/curl       %8.3f   (goal >= 0.95)\n", c / t
  }'
}

compare "HTTPS" "https://127.0.0.1:$port/files"
compare "plain HTTP (server uses sendfile)" "http://127.0.0.1:$http_port/files"

peak() {
  /usr/bin/time -f %M "$tool" download "https://127.0.0.1:$port/files/$1" /dev/null --ca-file "$ca" 2>&1 >/dev/null |
    tail -1
}
printf 'peak memory of quivex-tool download (goal < 32 MiB, same for both):\n'
printf '  10 MiB  %6d KiB\n' "$(peak 10m.bin)"
printf '  1 GiB   %6d KiB\n' "$(peak 1g.bin)"
