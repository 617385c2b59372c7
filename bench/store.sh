#!/usr/bin/env bash
# Installation store benchmarks: quivex-tool hash, verify, extract and mirror
# against their peer tools on the same fixtures.
#
#   bench/store.sh [BUILD_DIR]      (default: build; configure and build it first)
#
# Settings (environment):
#   ROUNDS=5          paired rounds per operation, after one warm-up round
#   SIZE_MB=1500      size of the installation fixture; FILES=8000 files in it
#   HASH_MB=1024      size of the file hashed
#   FIXTURES=DIR      make the fixtures in DIR once and keep them (quick
#                     iteration); by default they live in a temporary folder
#                     that is removed afterwards
#   ONLY="hash verify extract mirror"   the sections to run
#   TOOL=PATH         another quivex-tool to measure (bench/wine-tool.sh: the
#                     Windows build under Wine)
#   BASELINE=PATH     an older quivex-tool, one more peer in the extraction cases
#   BUSY=N            N processes that keep a core busy each while measuring
#                     (BUSY=1 on a 2-core machine: a build running beside)
#
# In every round each contender runs once, in an order that rotates from round
# to round, so all of them see the same machine load and a warm page cache.
# A round gives one time ratio per peer (quivex-tool / peer); the script
# prints the median of those ratios and their range. Only ratios from the
# same run mean anything: absolute times on a shared machine do not.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
tool="${TOOL:-$build/quivex-tool}"
rounds="${ROUNDS:-5}"
size_mb="${SIZE_MB:-1500}"
files="${FILES:-8000}"
hash_mb="${HASH_MB:-1024}"
only="${ONLY:-hash verify extract mirror}"
baseline="${BASELINE:-}"
busy="${BUSY:-0}"
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 2; }
for peer in sha256sum openssl unzip bsdtar rsync zip python3 /usr/bin/time; do
  command -v "$peer" >/dev/null || { echo "missing $peer (scripts/setup installs it)" >&2; exit 2; }
done

burners=()
stop_burners() { [ ${#burners[@]} -eq 0 ] || kill "${burners[@]}" 2>/dev/null || true; }
if [ -n "${FIXTURES:-}" ]; then
  mkdir -p "$FIXTURES"
  work="$(cd "$FIXTURES" && pwd)"
  trap 'stop_burners; rm -rf "$work/out" "$work/rss" "$work/stderr"' EXIT
else
  work="$(mktemp -d "${TMPDIR:-/var/tmp}/quivex-bench.XXXXXX")"
  trap 'stop_burners; rm -rf "$work"' EXIT
fi
cd "$work"

# ---------------------------------------------------------------- fixtures
keystream() {  # deterministic pseudo-random bytes: AES-CTR over zeros
  head -c "$1" /dev/zero | openssl enc -aes-128-ctr -nosalt -K 000102030405060708090a0b0c0d0e0f \
    -iv 00000000000000000000000000000000 2>/dev/null
}
fixture_key="size=$size_mb files=$files hash=$hash_mb"
if [ "$(cat fixtures.key 2>/dev/null)" != "$fixture_key" ]; then
  echo "== making fixtures in $work ($fixture_key)"
  rm -rf install small-install ./*.zip ./*.bin ./*.json ./*sums.txt fixtures.key
  keystream $((hash_mb * 1048576)) >big.bin
  keystream 1048576 >small.bin
  keystream 67108864 >pool.bin
  python3 - "$work" "$size_mb" "$files" <<'PY'
# An installation of FILES files and SIZE_MB MB: 3/8 of them assets (mirrored
# for the alternate client), the others in 50 folders. Each file is part
# incompressible, part text, so deflate has real work to do.
import hashlib, json, os, random, sys

work, size_mb, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
install = os.path.join(work, "install")
rng = random.Random(20261215)
pool = open(os.path.join(work, "pool.bin"), "rb").read()
words = [b"sprite", b"outfit", b"item", b"creature", b"tile", b"effect", b"missile", b"light",
         b"0x1f", b"true", b"false", b"=", b"{", b"}", b"\n", b"  ", b"1511", b"frame"]
text = b" ".join(rng.choice(words) for _ in range(2_500_000))

assets = count * 3 // 8
paths = [f"assets/sprite-{i:04d}.dat" for i in range(assets)]
paths += [f"data/d{i % 50:02d}/file-{i:04d}.bin" for i in range(count - assets)]
raw = [rng.lognormvariate(11.0, 1.3) for _ in paths]
scale = size_mb * 1_000_000 / sum(raw)
manifest, sums = [], []
for path, r in zip(paths, raw):
    size = max(64, int(r * scale))
    random_part = int(size * rng.uniform(0.3, 0.9))
    chunks, left = [], random_part
    while left:
        offset = rng.randrange(0, len(pool) - 1)
        n = min(left, len(pool) - offset)
        chunks.append(pool[offset:offset + n]); left -= n
    left = size - random_part
    while left:
        offset = rng.randrange(0, len(text) - 1)
        n = min(left, len(text) - offset)
        chunks.append(text[offset:offset + n]); left -= n
    data = b"".join(chunks)
    full = os.path.join(install, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)
    digest = hashlib.sha256(data).hexdigest()
    manifest.append({"path": path, "size": size, "hash": digest})
    sums.append(f"{digest}  {path}\n")
os.makedirs(os.path.join(install, "otc"), exist_ok=True)
with open(os.path.join(work, "manifest.json"), "w") as f:
    json.dump(manifest, f)
with open(os.path.join(work, "sums.txt"), "w") as f:
    f.writelines(sums)
# A small package and installation, to show that memory does not grow with size.
small = os.path.join(work, "small-install")
os.makedirs(small, exist_ok=True)
with open(os.path.join(small, "a.bin"), "wb") as f:
    f.write(pool[:65536])
with open(os.path.join(work, "small-manifest.json"), "w") as f:
    json.dump([{"path": "a.bin", "size": 65536, "hash": hashlib.sha256(pool[:65536]).hexdigest()}], f)
with open(os.path.join(work, "small-sums.txt"), "w") as f:
    f.write(f"{hashlib.sha256(pool[:65536]).hexdigest()}  a.bin\n")
PY
  rm pool.bin
  find install small-install -exec touch -h -d 2020-01-01T00:00:00Z {} +
  (cd install && zip -q -r -X ../pkg-deflated.zip .)
  (cd install && zip -q -r -X -0 ../pkg-stored.zip .)
  (cd small-install && zip -q -r -X ../pkg-small.zip .)
  echo "$fixture_key" >fixtures.key
fi
echo "installation: $(find install -type f | wc -l) files, $(du -sb install | cut -f1) bytes;" \
  "deflated package $(stat -c %s pkg-deflated.zip) bytes, stored $(stat -c %s pkg-stored.zip) bytes"

# ---------------------------------------------------------------- measuring
for ((i = 0; i < busy; i++)); do
  sh -c 'while :; do :; done' &
  burners+=($!)
done
[ "$busy" -eq 0 ] || echo "== $busy other process(es) keep a core busy each while measuring"

# contest NAME PREP OURS PEER_LABEL PEER_COMMAND [PEER_LABEL PEER_COMMAND...]
# Commands are shell text. PREP runs untimed before every run (e.g. emptying
# the target folder). Sets R["NAME|PEER_LABEL"] to the median time ratio
# ours/peer and M[NAME] to the largest resident set of ours, in KiB.
declare -A R M
seconds_of() {  # seconds_of PREP COMMAND: runs COMMAND once, prints its wall time; RSS in $work/rss
  eval "$1"
  local start end
  start=$EPOCHREALTIME
  eval "/usr/bin/time -f %M -o \"$work/rss\" $2" >/dev/null 2>"$work/stderr" \
    || { echo "failed: $2: $(cat "$work/stderr")" >&2; exit 1; }
  end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }'
}
contest() {
  local name="$1" prep="$2" ours="$3"; shift 3
  local -a labels=(quivex-tool) commands=("$ours")
  while [ $# -gt 0 ]; do labels+=("$1"); commands+=("$2"); shift 2; done
  local n=${#commands[@]} round i k t peak=0 rss
  local -a times
  declare -A ratios=()
  for ((round = 0; round <= rounds; round++)); do
    for ((k = 0; k < n; k++)); do
      i=$(((round + k) % n))
      t=$(seconds_of "$prep" "${commands[$i]}")
      times[$i]=$t
      if ((i == 0)); then rss=$(tail -n 1 "$work/rss"); ((rss > peak)) && peak=$rss; fi
    done
    ((round == 0)) && continue  # warm-up
    for ((i = 1; i < n; i++)); do
      ratios[$i]+="$(awk -v a="${times[0]}" -v b="${times[$i]}" 'BEGIN { printf "%.4f", a / b }') "
    done
  done
  M[$name]=$peak
  for ((i = 1; i < n; i++)); do
    R["$name|${labels[$i]}"]=$(median ${ratios[$i]})
    printf '  %-40s vs %-14s %s  [%s .. %s]\n' "$name" "${labels[$i]}" "${R["$name|${labels[$i]}"]}" \
      "$(minimum ${ratios[$i]})" "$(maximum ${ratios[$i]})"
  done
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
minimum() { printf '%s\n' "$@" | sort -g | head -n 1 | xargs printf '%.2f'; }
maximum() { printf '%s\n' "$@" | sort -g | tail -n 1 | xargs printf '%.2f'; }
inverse() { awk -v r="$1" 'BEGIN { printf "%.2f", 1 / r }'; }
summary=()
goal() {  # goal LABEL RATIO OP LIMIT
  local verdict
  verdict=$(awk -v r="$2" -v l="$4" -v op="$3" 'BEGIN { ok = (op == ">=") ? r >= l : r <= l; print ok ? "met" : "MISSED" }')
  summary+=("$(printf '%-58s %6s  (goal %s %s)  %s' "$1" "$2" "$3" "$4" "$verdict")")
}
wants() { [[ " $only " == *" $1 "* ]]; }

# ---------------------------------------------------------------- hash
if wants hash; then
  echo "== hash: ${hash_mb} MiB file (time ratios)"
  [ "$("$tool" hash big.bin)" = "$(sha256sum big.bin | cut -d' ' -f1)" ] || { echo "digest differs" >&2; exit 1; }
  contest "hash" : "'$tool' hash big.bin" "openssl" "openssl dgst -sha256 big.bin" "sha256sum" "sha256sum big.bin"
  contest "hash (1 MiB file)" : "'$tool' hash small.bin" "openssl" "openssl dgst -sha256 small.bin"
  goal "hash throughput vs openssl (higher is better)" "$(inverse "${R[hash|openssl]}")" ">=" 1.0
fi

# ---------------------------------------------------------------- verify
if wants verify; then
  echo "== verify: $files files against their digests (time ratios)"
  "$tool" verify install manifest.json || { echo "verify found problems in a clean installation" >&2; exit 1; }
  contest "verify (both cores)" : "'$tool' verify install manifest.json" \
    "sha256sum -c" "sh -c 'cd install && sha256sum -c --quiet ../sums.txt'"
  contest "verify (small install)" : "'$tool' verify small-install small-manifest.json" \
    "sha256sum -c" "sh -c 'cd small-install && sha256sum -c --quiet ../small-sums.txt'"
  goal "verify time vs sha256sum -c, both cores" "${R[verify (both cores)|sha256sum -c]}" "<=" 0.6
fi

# ---------------------------------------------------------------- extract
if wants extract; then
  for kind in deflated stored; do
    # Written data is flushed before each run, so no run pays for another's writeback.
    echo "== extract: $kind package into an empty folder (time ratios)"
    older=()
    [ -z "$baseline" ] || older=("baseline" "'$baseline' extract pkg-$kind.zip out")
    # quivex-tool's files are on the disk when it ends; bsdtar's are written
    # back later, unless a sync follows, as it does for "bsdtar+sync".
    contest "extract $kind, empty" 'rm -rf out && mkdir out && sync' "'$tool' extract pkg-$kind.zip out" \
      "bsdtar" "bsdtar -xf pkg-$kind.zip -C out" "bsdtar+sync" "sh -c 'bsdtar -xf pkg-$kind.zip -C out && sync'" \
      "unzip" "unzip -o -q pkg-$kind.zip -d out" "${older[@]}"
    echo "== extract: $kind package over an existing installation (time ratios)"
    rm -rf out && mkdir out && "$tool" extract "pkg-$kind.zip" out
    contest "extract $kind, over" 'sync' "'$tool' extract pkg-$kind.zip out" \
      "bsdtar" "bsdtar -xf pkg-$kind.zip -C out" "unzip" "unzip -o -q pkg-$kind.zip -d out" "${older[@]}"
    rm -rf out && mkdir out && "$tool" extract "pkg-$kind.zip" out && diff -r install out >/dev/null \
      || { echo "extracted $kind tree differs from the installation" >&2; exit 1; }
    rm -rf out
    limit=1.0
    [ "$kind" = deflated ] && limit=0.6
    # Into an empty folder the peer that does the same work is bsdtar+sync;
    # over an installation plain bsdtar, as the goals were first set.
    goal "extract $kind into an empty folder vs bsdtar+sync" "${R[extract $kind, empty|bsdtar+sync]}" \
      "<=" "$limit"
    goal "extract $kind over an installation vs bsdtar" "${R[extract $kind, over|bsdtar]}" "<=" "$limit"
  done
  contest "extract (small package)" 'rm -rf out && mkdir out' "'$tool' extract pkg-small.zip out" \
    "bsdtar" "bsdtar -xf pkg-small.zip -C out"
  rm -rf out
fi

# ---------------------------------------------------------------- mirror
if wants mirror; then
  echo "== mirror: the asset files (time ratios)"
  mirror_dir=install/otc/data/things/1511
  contest "mirror (first run)" "rm -rf install/otc/data && mkdir -p $mirror_dir" "'$tool' mirror install" \
    "rsync" "rsync -a --size-only --delete install/assets/ $mirror_dir/"
  diff -r install/assets "$mirror_dir" >/dev/null || { echo "mirror differs from assets" >&2; exit 1; }
  contest "mirror (no-op)" : "'$tool' mirror install" "rsync" "rsync -a --size-only --delete install/assets/ $mirror_dir/"
  rm -rf install/otc/data
  goal "mirror first run vs rsync" "${R[mirror (first run)|rsync]}" "<=" 1.0
  goal "mirror no-op re-run vs rsync" "${R[mirror (no-op)|rsync]}" "<=" 1.0
fi

# ---------------------------------------------------------------- memory
echo "== peak memory of quivex-tool, small fixture vs large (KiB)"
wants hash && printf '  hash    1 MiB: %6d   %d MiB: %6d\n' "${M[hash (1 MiB file)]}" "$hash_mb" "${M[hash]}"
wants verify && printf '  verify  64 KiB: %5d   %d MB: %6d\n' "${M[verify (small install)]}" "$size_mb" "${M[verify (both cores)]}"
wants extract && printf '  extract 64 KiB: %5d   %d MB: %6d (deflated) %6d (stored)\n' "${M[extract (small package)]}" \
  "$size_mb" "${M[extract deflated, empty]}" "${M[extract stored, empty]}"
wants mirror && printf '  mirror  first run: %6d\n' "${M[mirror (first run)]}"

echo "== ratios (time ratios unless said otherwise; median of $rounds paired rounds)"
printf '%s\n' "${summary[@]}"
