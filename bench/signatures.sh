#!/usr/bin/env bash
# What release signatures cost the player: the startup check's documents
# (version.json and manifest.json) and a whole installation job, each with and
# without --public-key (quivex-tool then behaves as a launcher built with the
# key), against the HTTPS test server on loopback.
#
#   bench/signatures.sh [BUILD_DIR]      (default: build; configure and build it first)
#
# ROUNDS (default 20) fetches of each document per mode; FILES (default 2000)
# client files, which sets the manifest's size. Figures: mean wall time per
# startup-check pair of fetches and median job time, signed and unsigned.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
tool="$build/quivex-tool"
rounds="${ROUNDS:-20}"
files="${FILES:-2000}"
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/var/tmp}/quivex-signatures.XXXXXX")"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
export HOME="$work/home"
mkdir -p "$HOME/Desktop" site client/bin

echo "== fixtures: $files client files"
for i in $(seq 1 "$files"); do
  mkdir -p "client/data/$((i % 40))"
  head -c $((1024 + i)) /dev/urandom >"client/data/$((i % 40))/file-$i.dat"
done
echo client >client/bin/client.exe
"$tool" keygen release.key --unencrypted >/dev/null

python3 "$root/tests/server/update_server.py" --root "$work/site" >server.line &
server_pid=$!
while ! grep -q ' ca=' server.line 2>/dev/null; do sleep 0.2; done
port="$(sed -n 's/^port=\([0-9]*\).*/\1/p' server.line)"
ca="$(sed -n 's/.* ca=\(.*\)$/\1/p' server.line)"
base="https://127.0.0.1:$port"
"$tool" publish client 1.0.0 site/downloads --package-url "$base/downloads/Quivex-Client.zip" \
  --key release.key --serial 1 >/dev/null
echo "   manifest.json: $(stat -c %s site/downloads/manifest.json) bytes," \
     "package: $(stat -c %s site/downloads/Quivex-Client.zip) bytes"

now() { date +%s.%N; }
ms() { python3 -c "print(f'{($2 - $1) * 1000 / $3:.1f}')"; }

# check_pair [KEY ARGS...]: mean ms for fetching version.json then manifest.json.
check_pair() {
  local start end
  start="$(now)"
  for _ in $(seq 1 "$rounds"); do
    "$tool" fetch version --base-url "$base" --ca-file "$ca" "$@" >/dev/null
    "$tool" fetch manifest --base-url "$base" --ca-file "$ca" "$@" >/dev/null
  done
  end="$(now)"
  ms "$start" "$end" "$rounds"
}

# job [KEY ARGS...]: median ms of three first installations.
job() {
  local times=() start end
  for run in 1 2 3; do
    rm -rf "install-$run"
    start="$(now)"
    "$tool" install "install-$run" --base-url "$base" --ca-file "$ca" "$@" 2>/dev/null
    end="$(now)"
    times+=("$(ms "$start" "$end" 1)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 2p
}

echo "== startup check documents, $rounds rounds (each round: two quivex-tool processes)"
plain="$(check_pair)"
signed="$(check_pair --public-key release.key.pub)"
echo "   unsigned: $plain ms per round; signed: $signed ms per round"
echo "== whole installation job, median of 3"
plain_job="$(job)"
signed_job="$(job --public-key release.key.pub)"
echo "   unsigned: $plain_job ms; signed: $signed_job ms"
