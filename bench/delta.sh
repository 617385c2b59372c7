#!/usr/bin/env bash
# Delta update, delta repair and resumed download against the whole-package
# job, all through `quivex-tool install` and the HTTPS test server on
# loopback, in one run on the same fixtures.
#
#   bench/delta.sh [BUILD_DIR]      (default: build; configure and build it first)
#
# SIZE_MB (default 1500) sets the installation's size; the fixtures live in a
# temporary folder that is removed afterwards (about 6 x SIZE_MB of disk).
# Figures: bytes fetched (from `install --plan`: directory reads plus the
# entries' ranges) against the package and the changed bytes, requests, and
# wall time of each job against the whole-package job. The installation's
# known SHA-256s (known-digests.txt) spare the ranged jobs reading unchanged
# files; the last repair runs without them, as after an integrity check that
# found damage, and reads every file.
#
# BASELINE=PATH, an older quivex-tool: the whole-package first installation
# and update then also run with it, alternating with ours (ROUNDS=3 pairs),
# to show what getting the extracted files and the state files onto the disk
# before version.txt costs a job.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
tool="$build/quivex-tool"
size_mb="${SIZE_MB:-1500}"
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 2; }
for peer in openssl python3; do
  command -v "$peer" >/dev/null || { echo "missing $peer (scripts/setup installs it)" >&2; exit 2; }
done

work="$(mktemp -d "${TMPDIR:-/var/tmp}/quivex-delta.XXXXXX")"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
export HOME="$work/home"   # the job writes its desktop entry there
mkdir -p "$HOME/Desktop" site

echo "== fixtures: ${size_mb} MB installation in $work"
head -c 67108864 /dev/zero | openssl enc -aes-128-ctr -nosalt -K 000102030405060708090a0b0c0d0e0f \
  -iv 00000000000000000000000000000000 2>/dev/null >pool.bin
python3 - "$work" "$size_mb" <<'PY'
# A client of incompressible files: one of 20 MB (the repair's target) and
# about 1,500 others of varied sizes, the executable among them.
import os, random, sys
work, size_mb = sys.argv[1], int(sys.argv[2])
rng = random.Random(20261215)
pool = open(os.path.join(work, "pool.bin"), "rb").read()
client = os.path.join(work, "client")
total = size_mb * 1_000_000
sizes = {"data/big-20m.bin": 20_000_000, "bin/client.exe": 3_000_000}
count = max(50, size_mb)
raw = [rng.lognormvariate(11.0, 1.2) for _ in range(count)]
scale = (total - sum(sizes.values())) / sum(raw)
for i, r in enumerate(raw):
    sizes[f"data/d{i % 40:02d}/file-{i:04d}.bin"] = max(64, int(r * scale))
for path, size in sizes.items():
    full = os.path.join(client, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        left = size
        while left:
            start = rng.randrange(0, len(pool) - 1)
            piece = pool[start:start + min(left, len(pool) - start)]
            f.write(piece)
            left -= len(piece)
PY
rm pool.bin

python3 "$root/tests/server/update_server.py" --root "$work/site" >server.line &
server_pid=$!
while ! grep -q ' ca=' server.line 2>/dev/null; do sleep 0.2; done
port="$(sed -n 's/^port=\([0-9]*\).*/\1/p' server.line)"
ca="$(sed -n 's/.* ca=\(.*\)$/\1/p' server.line)"
base="https://127.0.0.1:$port"

# site/downloads: the release; site/whole/downloads: the same release whose
# version document points at the package behind the server's no-ranges mode,
# so a job given $base/whole takes the whole-package path. ("whole" is no
# mode: the server reads it as a folder.)
publish() {  # VERSION
  "$tool" publish client "$1" site/downloads --package-url "$base/downloads/Quivex-Client.zip" >/dev/null
  mkdir -p site/whole/downloads
  cp site/downloads/manifest.json site/whole/downloads/
  sed "s#$base/downloads/#$base/no-ranges/downloads/#" site/downloads/version.json >site/whole/downloads/version.json
}

now() { date +%s.%N; }
seconds() { python3 -c "print(f'{$2 - $1:.2f}')"; }
ratio() { python3 -c "print(f'{$1 / $2:.3f}')"; }
mb() { python3 -c "print(f'{$1 / 1e6:.1f} MB')"; }

# run_job DIR BASE: runs the job, returns its wall time in $elapsed.
run_job() {
  local start end
  start="$(now)"
  "$tool" install "$1" --base-url "$2" --ca-file "$ca" 2>"$1.log" || { cat "$1.log" >&2; exit 1; }
  end="$(now)"
  elapsed="$(seconds "$start" "$end")"
}

# plan DIR: "entries: N of M, BYTES bytes in R requests, package P bytes"
plan() { "$tool" install "$1" --base-url "$base" --ca-file "$ca" --plan 2>/dev/null; }
field() { sed -n "s/.*, \([0-9]*\) bytes in \([0-9]*\) requests, package \([0-9]*\) bytes/\\$1/p"; }

compare_trees() {
  if diff -r -x known-digests.txt whole delta >/dev/null; then echo "   trees identical"; else echo "   TREES DIFFER"; exit 1; fi
}

report() {  # NAME CHANGED_BYTES DELTA_SECONDS WHOLE_SECONDS PLAN_LINE
  local fetched requests package
  fetched="$(echo "$5" | field 1)"; requests="$(echo "$5" | field 2)"; package="$(echo "$5" | field 3)"
  echo "   $1: fetched $(mb "$fetched") of a $(mb "$package") package ($(ratio "$fetched" "$package")x)," \
       "changed $(mb "$2"), goal <= $(mb "$(( $2 + package / 100 ))"); $requests requests"
  echo "   $1: $3 s against $4 s for the whole package ($(ratio "$3" "$4")x, goal <= 0.1x)"
}

# The machine may be shared: say how busy it was around the measurements.
echo "== load before: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) on $(nproc) cores"
echo "== version 1.0 published, installed in both folders by the whole-package job"
publish 1.0
run_job whole "$base/whole"
run_job delta "$base/whole"

if [ -n "${BASELINE:-}" ]; then
  # durability_pairs FOLDER_PREP: median ratio of our job's time to the baseline's, and their range.
  durability_pairs() {
    local ratios="" ours theirs
    for ((round = 0; round < ${ROUNDS:-3}; round++)); do
      eval "$1"; sync
      run_job ours "$base/whole"; ours="$elapsed"
      sync
      tool="$BASELINE" run_job theirs "$base/whole"; theirs="$elapsed"
      ratios+="$(ratio "$ours" "$theirs") "
      echo "     round $((round + 1)): $ours s against $theirs s"
    done
    echo "   median $(printf '%s\n' $ratios | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')x [$(printf '%s\n' $ratios | sort -g | sed -n '1p;$p' | paste -sd' ' | sed 's/ / .. /')]"
  }
  echo "== durability: whole-package jobs against $BASELINE (time ratios, ours / baseline)"
  echo "   first installation:"
  durability_pairs 'rm -rf ours theirs && mkdir ours theirs'
  echo "   update over an installation:"
  durability_pairs ':'
  rm -rf ours theirs
fi

# change_one_percent START: changes about 1% of the client's bytes, in every
# 37th file from START on; prints the bytes changed.
change_one_percent() {
  python3 - "$work/client" "$1" <<'PY'
import os, sys
client, first = sys.argv[1], int(sys.argv[2])
files = sorted(os.path.join(d, f) for d, _, fs in os.walk(client) for f in fs)
total = sum(os.path.getsize(f) for f in files)
changed = 0
for path in files[first::37]:
    if changed >= total // 100:
        break
    size = os.path.getsize(path)
    if size > total // 200:
        continue
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        data[::4096] = bytes((b ^ 0x5a) for b in data[::4096])
        f.seek(0)
        f.write(data)
    changed += size
print(changed)
PY
}

echo "== update: about 1% of the bytes change"
changed="$(change_one_percent 3)"
publish 2.0
update_plan="$(plan delta)"
run_job delta "$base"; delta_time="$elapsed"
run_job whole "$base/whole"; whole_time="$elapsed"
compare_trees
report update "$changed" "$delta_time" "$whole_time" "$update_plan"

echo "== repair: one damaged 20 MB file"
for dir in whole delta; do
  head -c 20000000 /dev/zero >"$dir/data/big-20m.bin"
done
repair_plan="$(plan delta)"
run_job delta "$base"; delta_time="$elapsed"
run_job whole "$base/whole"; whole_time="$elapsed"
compare_trees
report repair 20000000 "$delta_time" "$whole_time" "$repair_plan"

echo "== repair without known SHA-256s (as after a failed integrity check): every file is read"
for dir in whole delta; do
  head -c 20000000 /dev/zero >"$dir/data/big-20m.bin"
done
rm -f delta/known-digests.txt
repair_plan="$(plan delta)"
run_job delta "$base"; delta_time="$elapsed"
run_job whole "$base/whole"; whole_time="$elapsed"
compare_trees
report "repair reading every file" 20000000 "$delta_time" "$whole_time" "$repair_plan"

echo "== resumed download after a cut at 50%"
package="$(stat -c %s site/downloads/Quivex-Client.zip)"
half=$(( package / 2 ))
mkdir -p "site/cut/downloads"
cp site/downloads/manifest.json site/cut/downloads/
sed "s#$base/downloads/#$base/cut-once/$half/downloads/#" site/downloads/version.json >site/cut/downloads/version.json
mkdir fresh
if "$tool" install fresh --base-url "$base/cut" --ca-file "$ca" 2>fresh.log; then
  echo "the cut download did not fail" >&2; exit 1
fi
kept="$(stat -c %s fresh/Quivex-Client.zip)"
run_job fresh "$base/cut"; resume_time="$elapsed"
rm -rf fresh.first && mkdir fresh.first
run_job fresh.first "$base/whole"; first_time="$elapsed"
fetched=$(( package - kept ))
echo "   resume: kept $(mb "$kept"), fetched $(mb "$fetched") of $(mb "$package") ($(ratio "$fetched" "$package")x, goal <= 0.51x)"
echo "   resume: $resume_time s against $first_time s for a whole first installation"
echo "== load after: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min)"
