#!/usr/bin/env bash
# Updates of one large game archive that changed a little, fetched by
# quivex-tool (chunk index + pieces of the standard ZIP) and, in the same
# run on the same files, by zchunk (zckdl with the old .zck as source),
# casync (extract with the old file as seed) and zsync (4 KiB blocks, the
# old file as input), all from the HTTP(S) test server on loopback.
#
#   bench/chunks.sh [BUILD_DIR]      (default: build; configure and build it first)
#
# SIZE_MB (default 256) sets the archive's size. The scenario: an archive
# that deflates about 2:1, then ten scattered 64 KiB overwrites, one 1 MiB
# insertion in the middle and one small file changed. Figures: bytes every
# tool fetched (answers' bodies as the server counted them: documents,
# indexes, pieces; deterministic, the main claim) against the changed bytes
# gzip -9'd (the floor), requests, the package's size against the same files
# deflated without chunk points, a repair of 1 MiB damaged in the middle,
# wall times (the machine may be shared: the load is printed) and the
# cutting speed of `quivex-tool chunk`.
#
# TIME_ROUNDS=N repeats the timed update by quivex (on a fresh copy of the
# old installation) and by zsync N times, alternating, and prints the
# medians: one run each is at the mercy of whatever else the machine does.
#
# PUBLISH_BEFORE=/path/to/quivex-tool also times `publish` of the new client
# with that tool (one built before publish cut chunk points, e.g. in a
# temporary worktree at the commit before them) against this one, three
# times each, alternating, and prints each one's best wall and CPU time.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
tool="$build/quivex-tool"
size_mb="${SIZE_MB:-256}"
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 2; }
for peer in python3 zck zckdl unzck casync zsync zsyncmake unzip bsdtar gzip; do
  command -v "$peer" >/dev/null || { echo "missing $peer (scripts/setup installs it)" >&2; exit 2; }
done

source "$root/bench/common.sh"
bench_work chunks
mkdir -p site/q site/peers

echo "== fixtures: a ${size_mb} MiB archive in $work"
python3 - "$size_mb" <<'PY'
# Text-like bytes: random slices of a vocabulary's text, so the archive
# deflates about 2:1 and no two places repeat each other.
import os, random, sys
size = int(sys.argv[1]) << 20
rng = random.Random(20261217)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(20000)]
pool = b" ".join(rng.choice(words) for _ in range(800000))
out = bytearray()
while len(out) < size:
    start = rng.randrange(len(pool) - 5000)
    out += pool[start:start + rng.randint(200, 5000)]
    out += rng.randbytes(8)
del out[size:]
for name, extra in (("v1", b"settings 1\n"), ("v2", b"settings 2, longer\n")):
    os.makedirs(f"{name}/data", exist_ok=True)
    os.makedirs(f"{name}/bin", exist_ok=True)
    open(f"{name}/bin/client.exe", "wb").write(b"client\n")
    open(f"{name}/data/config.lua", "wb").write(extra)
changed = bytearray()
open("v1/data/assets.pak", "wb").write(out)
for i in range(10):
    at = rng.randrange(len(out) - 65536)
    piece = pool[at % (len(pool) - 65536):][:65536]
    out[at:at + 65536] = piece
    changed += piece
middle = len(out) // 2
inserted = bytes(b for start in range(0, 1 << 20, 4096) for b in pool[(start * 7) % (len(pool) - 4096):][:4096])
out[middle:middle] = inserted
changed += inserted + b"settings 2, longer\n"
open("v2/data/assets.pak", "wb").write(out)
open("changed.bin", "wb").write(changed)
PY
floor="$(gzip -9 -c changed.bin | wc -c)"
changed="$(wc -c <changed.bin)"

bench_server --traffic-log "$work/traffic.log"
base="https://127.0.0.1:$port/q"
peers="http://127.0.0.1:$http_port/peers"

# The shell's own clock: starting `date` would add a process start to each time.
now() { local t="$EPOCHREALTIME"; echo "${t/,/.}"; }
seconds() { python3 -c "print(f'{$2 - $1:.2f}')"; }
mb() { python3 -c "print(f'{$1 / 1e6:.2f} MB')"; }
ratio() { python3 -c "print(f'{$1 / $2:.3f}')"; }
# traffic: bytes and answers since the log was last cleared.
traffic() { awk '{ b += $1; n += 1 } END { printf "%d %d", b, n }' traffic.log; }
declare -A fetched requests took

# run NAME COMMAND...: times COMMAND and counts what the server sent for it.
run() {
  local name="$1" start end
  shift
  : >traffic.log
  # What the fixtures and the last tool left to write back is not this one's
  # to wait for: the launcher's flush before placing would take it along.
  sync
  start="$(now)"
  "$@" >"$name.log" 2>&1 || { cat "$name.log" >&2; exit 1; }
  end="$(now)"
  read -r fetched[$name] requests[$name] <<<"$(traffic)"
  cp traffic.log "$name.traffic"
  took[$name]="$(seconds "$start" "$end")"
}

echo "== load before: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) on $(nproc) cores"
echo "== changed: $(mb "$changed"); floor (gzip -9 of the changed bytes): $(mb "$floor")"

# quivex: v1 installed by the whole-package path, then the update.
start="$(now)"
"$tool" publish v1 1.0 site/q/downloads --package-url "$base/downloads/Quivex-Client.zip" >/dev/null 2>&1
publish_seconds="$(seconds "$start" "$(now)")"
"$tool" install inst --base-url "$base" --ca-file "$ca" >/dev/null 2>&1
"$tool" publish v2 2.0 site/q/downloads --package-url "$base/downloads/Quivex-Client.zip" >/dev/null 2>&1
[ -n "${TIME_ROUNDS:-}" ] && cp -a inst inst-v1
run quivex /usr/bin/time -f %M -o quivex.rss "$tool" install inst --base-url "$base" --ca-file "$ca"
cmp inst/data/assets.pak v2/data/assets.pak

package="$(stat -c %s site/q/downloads/Quivex-Client.zip)"
plain="$(python3 - <<'PY'
import zipfile, io
buffer = io.BytesIO()
with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for name in ("bin/client.exe", "data/config.lua", "data/assets.pak"):
        z.write("v2/" + name, name)
print(len(buffer.getvalue()))
PY
)"
unzip -tq site/q/downloads/Quivex-Client.zip >/dev/null
bsdtar -tf site/q/downloads/Quivex-Client.zip >/dev/null
python3 -c "import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)" \
  site/q/downloads/Quivex-Client.zip

# Repair: 1 MiB damaged in the middle of the installed archive.
python3 - <<'PY'
import os
path = "inst/data/assets.pak"
size = os.path.getsize(path)
with open(path, "r+b") as f:
    f.seek(size // 2)
    f.write(os.urandom(1 << 20))
PY
run repair "$tool" install inst --base-url "$base" --ca-file "$ca"
cmp inst/data/assets.pak v2/data/assets.pak

# zchunk: the new .zck fetched with the old one as source.
zck -o site/peers/v1.zck v1/data/assets.pak >/dev/null 2>&1
zck -o site/peers/assets.pak.zck v2/data/assets.pak >/dev/null 2>&1
mkdir zck && cp site/peers/v1.zck zck/old.zck
run zchunk sh -c "cd zck && zckdl --source=old.zck '$peers/assets.pak.zck' && unzck assets.pak.zck"
cmp zck/assets.pak v2/data/assets.pak

# casync: the new index and the chunks it lacks, the old file as seed.
casync make --store=site/peers/store.castr site/peers/v2.caibx v2/data/assets.pak >/dev/null
chunk_files="$(find site/peers/store.castr -type f | wc -l)"
run casync casync extract --seed=v1/data/assets.pak --store="$peers/store.castr" "$peers/v2.caibx" casync.pak
cmp casync.pak v2/data/assets.pak

# zsync: 4 KiB blocks over an uncompressed copy of the new file.
cp v2/data/assets.pak site/peers/assets.pak
zsyncmake -b 4096 -u assets.pak -o site/peers/assets.pak.zsync site/peers/assets.pak >/dev/null
run zsync zsync -q -i v1/data/assets.pak -o zsync.pak "$peers/assets.pak.zsync"
cmp zsync.pak v2/data/assets.pak

echo "== load after: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) on $(nproc) cores"
printf '%-8s %12s %8s %9s %10s\n' tool fetched requests seconds "x floor"
for name in quivex zchunk casync zsync; do
  printf '%-8s %12s %8s %9s %10s\n' "$name" "$(mb "${fetched[$name]}")" "${requests[$name]}" "${took[$name]}" \
    "$(ratio "${fetched[$name]}" "$floor")"
done
best="$(printf '%s\n' "${fetched[zchunk]}" "${fetched[casync]}" "${fetched[zsync]}" | sort -n | head -1)"
echo "   quivex against the best peer: $(ratio "${fetched[quivex]}" "$best")x (goal <= 1.0), against the floor:" \
     "$(ratio "${fetched[quivex]}" "$floor")x (goal <= 1.5)"
echo "   quivex time against zsync's: $(ratio "${took[quivex]}" "${took[zsync]}")x (goal <= 1.0);" \
     "quivex's peak memory $(($(cat quivex.rss) / 1024)) MiB"
echo "   hosted: quivex 1 package + $(stat -c %s site/q/downloads/Quivex-Client.zip.chunks) B index;" \
     "casync $chunk_files chunk files; zsync an uncompressed copy; zchunk a .zck instead of a package"
echo "== package: $(mb "$package") against $(mb "$plain") without chunk points ($(ratio "$package" "$plain")x, goal <= 1.005);" \
     "unzip -t, bsdtar -t and Python's zipfile read it; published in $publish_seconds s"
echo "== repair of 1 MiB damaged in the middle: fetched $(mb "${fetched[repair]}") in ${requests[repair]} answers," \
     "${took[repair]} s (goal <= 1.5 MB)"
echo "== where quivex's bytes went (answers' bodies by path):"
awk '{ b[$2] += $1; n[$2] += 1 } END { for (p in b) printf "   %10d B in %2d answers  %s\n", b[p], n[p], p }' quivex.traffic | sort -k4
echo "   each answer: $(awk '{ printf "%s%d", sep, $1; sep = " " }' quivex.traffic)"
if [ -n "${TIME_ROUNDS:-}" ]; then
  declare -a round_quivex round_zsync
  for round in $(seq "$TIME_ROUNDS"); do
    rm -rf inst-round && cp -a inst-v1 inst-round
    run quivex-round "$tool" install inst-round --base-url "$base" --ca-file "$ca"
    round_quivex+=("${took[quivex-round]}")
    rm -f zsync-round.pak zsync-round.pak.part
    run zsync-round zsync -q -i v1/data/assets.pak -o zsync-round.pak "$peers/assets.pak.zsync"
    round_zsync+=("${took[zsync-round]}")
  done
  median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
  echo "== update time, $TIME_ROUNDS rounds alternating (load $(cut -d' ' -f1 /proc/loadavg)):" \
       "quivex median $(median "${round_quivex[@]}") s (${round_quivex[*]}), zsync median" \
       "$(median "${round_zsync[@]}") s (${round_zsync[*]}):" \
       "$(ratio "$(median "${round_quivex[@]}")" "$(median "${round_zsync[@]}")")x (goal <= 1.0)"
fi
if [ -n "${PUBLISH_BEFORE:-}" ]; then
  # wall_and_cpu COMMAND...: "WALL CPU" seconds of COMMAND (CPU: user + system of all its threads).
  wall_and_cpu() {
    python3 - "$@" <<'PY'
import resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
used = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{time.monotonic() - start:.2f} {used.ru_utime + used.ru_stime:.2f}")
PY
  }
  declare -A best_wall best_cpu
  for round in 1 2 3; do
    for which in before now; do
      publisher="$tool"; [ "$which" = before ] && publisher="$PUBLISH_BEFORE"
      rm -rf "publish-$which"
      read -r wall cpu <<<"$(wall_and_cpu "$publisher" publish v2 2.0 "publish-$which" \
        --package-url "$base/downloads/Quivex-Client.zip")"
      best_wall[$which]="$(python3 -c "print(min(float('${best_wall[$which]:-$wall}'), $wall))")"
      best_cpu[$which]="$(python3 -c "print(min(float('${best_cpu[$which]:-$cpu}'), $cpu))")"
    done
  done
  echo "== publish of the new client, best of 3 (load $(cut -d' ' -f1 /proc/loadavg)):" \
       "${best_wall[now]} s wall, ${best_cpu[now]} s CPU with chunk points;" \
       "${best_wall[before]} s wall, ${best_cpu[before]} s CPU by the tool before them" \
       "($(ratio "${best_wall[now]}" "${best_wall[before]}")x wall, goal <= 1.0);" \
       "packages $(mb "$(stat -c %s publish-now/Quivex-Client.zip)") and $(mb "$(stat -c %s publish-before/Quivex-Client.zip)")"
fi
echo "== cutting the installed archive ($(nproc) cores, one used):"
"$tool" chunk v2/data/assets.pak | sed 's/^/   /'
