#!/usr/bin/env bash
# Start-up at a ready installation: the real launcher (under a private Xvfb)
# against the HTTPS test server, timed from its first frame to "Client
# atualizado", paired in each round with a full `quivex-tool verify` of the
# same files; warm page cache and, as root, cold (caches dropped before each
# program). The installation is bench/store.sh's fixture.
#
#   bench/ready.sh [BUILD_DIR] [ROUNDS]     (defaults: build, 3 warm and 3 cold)
#   FIXTURES=DIR keeps store.sh's fixtures between runs (SIZE_MB, FILES as there)
#   EVERY_FILE=1 forgets the known digests before each start, so the launcher
#                reads every file before JOGAR, as it did before it kept them
#   BASELINE=DIR another build's launcher in the same rounds, each start
#                paired with the same full check: before and after a change
#                under the same load
#
# Each round prints the time from the first frame to "Verificando integridade
# dos arquivos..." (icon, shortcut, the launcher and version documents), then
# to "Client atualizado" (manifest, the check before play, the mirror).
# Goal: ready <= 0.12 x the full check, warm and cold.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
rounds="${2:-3}"
launcher="$build/src/app/Quivex-Launcher"
tool="$build/quivex-tool"
[ -x "$launcher" ] && [ -x "$tool" ] || { echo "build the launcher and quivex-tool first" >&2; exit 2; }
baseline=""
if [ -n "${BASELINE:-}" ]; then
  baseline="$(cd "$BASELINE" && pwd)/src/app/Quivex-Launcher"
  [ -x "$baseline" ] || { echo "no launcher in $BASELINE" >&2; exit 2; }
fi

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
# version.json names the manifest's digest, as every release publish makes.
python3 - "$work/site/downloads" <<'PY'
import hashlib, json, os, sys
manifest = open(os.path.join(sys.argv[1], "manifest.json"), "rb").read()
json.dump({"version": "1.0.0", "file": "Quivex-Client.zip", "size": 1,
           "url": "https://127.0.0.1:1/unused.zip", "changelog": "", "zip_sha256": "0" * 64,
           "manifest_sha256": hashlib.sha256(manifest).hexdigest()},
          open(os.path.join(sys.argv[1], "version.json"), "w"))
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
# The clock is read by the shell itself: starting `date` for it would add
# a process start to every time measured.
stamp_ns() { printf -v "$1" '%s000' "${EPOCHREALTIME//[!0-9]/}"; }
since_ms() { awk -v f="$1" -v r="$2" 'BEGIN {printf "%.1f", (r - f) / 1e6}'; }
# Starts the launcher ($1) and waits for "Client atualizado": ready_ms is the
# time from its first frame, checking_ms the time to "Verificando integridade
# dos arquivos..."; any other final status fails the run.
launch() {
  local line frame="" checking="" ready_at
  [ -z "${EVERY_FILE:-}" ] || rm -f "$install/known-digests.txt"
  "$1" 2>&4 &
  launcher_pid=$!
  while read -r line <&4; do
    case "$line" in
      first-frame-unix-ns*) frame="${line#first-frame-unix-ns }" ;;
      "status: Verificando integridade"*) stamp_ns checking ;;
      "status: Client atualizado"*) stamp_ns ready_at; break ;;
      "status: Arquivos corrompidos"*|"status: Sem conexão"*|"status: Erro"*)
        echo "launcher: $line" >&2; exit 1 ;;
    esac
  done
  ready_ms="$(since_ms "$frame" "$ready_at")"
  checking_ms="$(since_ms "$frame" "${checking:-$frame}")"
  kill "$launcher_pid"; wait "$launcher_pid" 2>/dev/null || true; launcher_pid=""
}
verify() {
  local start end
  stamp_ns start
  "$tool" verify "$install" "$work/site/downloads/manifest.json" >/dev/null
  stamp_ns end
  verify_ms="$(since_ms "$start" "$end")"
}
drop_caches() { sync; echo 3 >/proc/sys/vm/drop_caches; }
can_drop() { [ "$(id -u)" -eq 0 ] && echo 3 >/proc/sys/vm/drop_caches 2>/dev/null; }

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
spread() { echo "$(median "$@")x (range $(printf '%s\n' "$@" | sort -g | head -1)-$(printf '%s\n' "$@" | sort -g | tail -1))"; }

# The first start reads every file and records their digests, as the start
# after an installation made before the records existed would.
launch "$launcher"
echo "first start, every file read: ${ready_ms} ms"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
range() { echo "$(printf '%s\n' "$@" | sort -g | head -1)-$(printf '%s\n' "$@" | sort -g | tail -1)"; }
run_rounds() {  # run_rounds LABEL PREP
  local ratios=() readies=() verifies=() old_ratios=() old_readies=() old_line=""
  for i in $(seq "$rounds"); do
    # With a baseline the two launchers take turns at going first.
    if [ -n "$baseline" ] && [ $((i % 2)) -eq 0 ]; then
      $2; launch "$baseline"; local old="$ready_ms" old_checking="$checking_ms"
      $2; launch "$launcher"
    else
      $2; launch "$launcher"
      if [ -n "$baseline" ]; then
        local ready_now="$ready_ms" checking_now="$checking_ms"
        $2; launch "$baseline"; local old="$ready_ms" old_checking="$checking_ms"
        ready_ms="$ready_now"; checking_ms="$checking_now"
      fi
    fi
    local ready="$ready_ms" checking="$checking_ms"
    if [ -n "$baseline" ]; then
      old_readies+=("$old")
      old_line=", baseline ready ${old} ms (checking from ${old_checking} ms)"
    fi
    $2; verify
    ratios+=("$(ratio "$ready" "$verify_ms")")
    readies+=("$ready"); verifies+=("$verify_ms")
    [ -z "$baseline" ] || old_ratios+=("$(ratio "$old" "$verify_ms")")
    echo "  $1 round $i: ready ${ready} ms (checking from ${checking} ms), full check ${verify_ms} ms$old_line"
  done
  echo "$1: ready / full check $(spread "${ratios[@]}"), ready $(range "${readies[@]}") ms," \
    "full check $(range "${verifies[@]}") ms    goal <= 0.12x"
  [ -z "$baseline" ] || echo "$1, baseline: ready / full check $(spread "${old_ratios[@]}")," \
    "ready $(range "${old_readies[@]}") ms"
}
run_rounds warm :
if can_drop; then run_rounds cold drop_caches; else echo "cold: skipped (dropping the page cache needs root)"; fi
echo "installation: $(find "$install" -type f | wc -l) files, $(du -sb "$install" | cut -f1) bytes;" \
  "machine load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
