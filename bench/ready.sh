#!/usr/bin/env bash
# Start-up at a ready installation: the real launcher (under a private Xvfb)
# against the HTTPS test server, timed from its first frame to "Client
# atualizado", paired in each round with a full `quivex-tool verify` of the
# same files; warm page cache and, as root, cold (caches dropped before each
# program). The installation is bench/store.sh's fixture.
#
#   bench/ready.sh [BUILD_DIR] [ROUNDS]     (defaults: build, 5)
#   FIXTURES=DIR keeps store.sh's fixtures between runs (SIZE_MB, FILES as there)
#   EVERY_FILE=1 forgets the known digests before each start, so the launcher
#                reads every file before JOGAR, as it did before it kept them
#
# Goal: ready <= 0.15 x the full check, warm and cold.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
rounds="${2:-5}"
launcher="$build/src/app/Quivex-Launcher"
tool="$build/quivex-tool"
[ -x "$launcher" ] && [ -x "$tool" ] || { echo "build the launcher and quivex-tool first" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/var/tmp}/quivex-ready.XXXXXX")"
fixtures="${FIXTURES:-$work/fixtures}"
xvfb_pid=""
server_pid=""
launcher_pid=""
cleanup() {
  for pid in "$launcher_pid" "$server_pid" "$xvfb_pid"; do [ -z "$pid" ] || kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

echo "== fixtures"
FIXTURES="$fixtures" ONLY=none bash "$root/bench/store.sh" "$build" | grep '^installation:'

# The installation the launcher finds: the fixture's files, a client, the version.
export HOME="$work/home"
install="$HOME/Documents/Quivex"
mkdir -p "$HOME/Desktop" "$install/bin" "$work/site/downloads"
cp -a "$fixtures/install/." "$install/"
echo "client" >"$install/bin/client.exe"
echo "1.0.0" >"$install/version.txt"
cp "$fixtures/manifest.json" "$work/site/downloads/manifest.json"
python3 - "$work/site/downloads/version.json" <<'PY'
import json, sys
json.dump({"version": "1.0.0", "file": "Quivex-Client.zip", "size": 1,
           "url": "https://127.0.0.1:1/unused.zip", "changelog": "", "zip_sha256": "0" * 64},
          open(sys.argv[1], "w"))
PY

python3 "$root/tests/server/update_server.py" --root "$work/site" >"$work/server.line" &
server_pid=$!
while ! grep -q ' ca=' "$work/server.line" 2>/dev/null; do sleep 0.2; done
export QUIVEX_DEV_BASE_URL="https://127.0.0.1:$(sed -n 's/^port=\([0-9]*\).*/\1/p' "$work/server.line")"
export QUIVEX_DEV_CA_FILE="$(sed -n 's/.* ca=\(.*\)$/\1/p' "$work/server.line")"
export QUIVEX_REPORT_FIRST_FRAME=1 QUIVEX_REPORT_STATUS=1

mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/displayfd" 2>/dev/null &
xvfb_pid=$!
read -r display <"$work/displayfd"
export DISPLAY=":$display"

mkfifo "$work/lines"
exec 4<>"$work/lines"
now_ns() { date +%s%N; }
# Starts the launcher and waits for "Client atualizado": ready_ms is the time
# from its first frame; any other final status fails the run.
launch() {
  local line frame=""
  [ -z "${EVERY_FILE:-}" ] || rm -f "$install/known-digests.txt"
  "$launcher" 2>&4 &
  launcher_pid=$!
  while read -r line <&4; do
    case "$line" in
      first-frame-unix-ns*) frame="${line#first-frame-unix-ns }" ;;
      "status: Client atualizado"*) break ;;
      "status: Arquivos corrompidos"*|"status: Sem conexão"*|"status: Erro"*)
        echo "launcher: $line" >&2; exit 1 ;;
    esac
  done
  ready_ms="$(awk -v f="$frame" -v r="$(now_ns)" 'BEGIN {printf "%.1f", (r - f) / 1e6}')"
  kill "$launcher_pid"; wait "$launcher_pid" 2>/dev/null || true; launcher_pid=""
}
verify() {
  local start
  start="$(now_ns)"
  "$tool" verify "$install" "$work/site/downloads/manifest.json" >/dev/null
  verify_ms="$(awk -v s="$start" -v e="$(now_ns)" 'BEGIN {printf "%.1f", (e - s) / 1e6}')"
}
drop_caches() { sync; echo 3 >/proc/sys/vm/drop_caches; }
can_drop() { [ "$(id -u)" -eq 0 ] && echo 3 >/proc/sys/vm/drop_caches 2>/dev/null; }

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
spread() { echo "$(median "$@")x (range $(printf '%s\n' "$@" | sort -g | head -1)-$(printf '%s\n' "$@" | sort -g | tail -1))"; }

# The first start reads every file and records their digests, as the start
# after an installation made before the records existed would.
launch
echo "first start, every file read: ${ready_ms} ms"

run_rounds() {  # run_rounds LABEL PREP
  local ratios=() readies=() verifies=()
  for i in $(seq "$rounds"); do
    $2; launch
    $2; verify
    ratios+=("$(awk -v a="$ready_ms" -v b="$verify_ms" 'BEGIN {printf "%.3f", a / b}')")
    readies+=("$ready_ms"); verifies+=("$verify_ms")
    echo "  $1 round $i: ready ${ready_ms} ms, full check ${verify_ms} ms"
  done
  echo "$1: ready / full check $(spread "${ratios[@]}"), ready median $(median "${readies[@]}") ms," \
    "full check median $(median "${verifies[@]}") ms    goal <= 0.15x"
}
run_rounds warm :
if can_drop; then run_rounds cold drop_caches; else echo "cold: skipped (dropping the page cache needs root)"; fi
echo "installation: $(find "$install" -type f | wc -l) files, $(du -sb "$install" | cut -f1) bytes;" \
  "machine load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
