#!/usr/bin/env bash
# Installation store benchmarks: quivex-tool hash, verify, extract and mirror
# against their peer tools on the same fixtures. The fixtures are generated
# deterministically in a temporary folder that is removed afterwards.
#
#   bench/store.sh [BUILD_DIR]      (default: build; configure and build it first)
#
# Every figure is the best of RUNS runs after one warm-up run of the same
# command, so both sides read from a warm page cache. Peak memory is the
# largest resident set that /usr/bin/time saw over those runs.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
tool="$build/quivex-tool"
runs="${RUNS:-3}"
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 2; }
for peer in sha256sum openssl unzip bsdtar rsync zip python3 /usr/bin/time; do
  command -v "$peer" >/dev/null || { echo "missing $peer (scripts/setup installs it)" >&2; exit 2; }
done

work="$(mktemp -d "${TMPDIR:-/var/tmp}/quivex-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"

# ---------------------------------------------------------------- fixtures
echo "== making fixtures in $work"
keystream() {  # deterministic pseudo-random bytes: AES-CTR over zeros
  head -c "$1" /dev/zero | openssl enc -aes-128-ctr -nosalt -K 000102030405060708090a0b0c0d0e0f \
    -iv 00000000000000000000000000000000 2>/dev/null
}
keystream 1073741824 >big.bin
keystream 1048576 >small.bin
keystream 67108864 >pool.bin

python3 - "$work" <<'PY'
# An installation of 8,000 files and about 1.5 GB: 3,000 assets (mirrored for
# the alternate client) and 5,000 other files in 50 folders. Each file is part
# incompressible, part text, so deflate has real work to do.
import hashlib, json, os, random, sys

work = sys.argv[1]
install = os.path.join(work, "install")
rng = random.Random(20261215)
pool = open(os.path.join(work, "pool.bin"), "rb").read()
words = [b"sprite", b"outfit", b"item", b"creature", b"tile", b"effect", b"missile", b"light",
         b"0x1f", b"true", b"false", b"=", b"{", b"}", b"\n", b"  ", b"1511", b"frame"]
text = b" ".join(rng.choice(words) for _ in range(2_500_000))

paths = [f"assets/sprite-{i:04d}.dat" for i in range(3000)]
paths += [f"data/d{i % 50:02d}/file-{i:04d}.bin" for i in range(5000)]
raw = [rng.lognormvariate(11.0, 1.3) for _ in paths]
scale = 1_500_000_000 / sum(raw)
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
PY
rm pool.bin
find install small-install -exec touch -h -d 2020-01-01T00:00:00Z {} +
(cd install && zip -q -r -X ../pkg-deflated.zip .)
(cd install && zip -q -r -X -0 ../pkg-stored.zip .)
(cd small-install && zip -q -r -X ../pkg-small.zip .)
echo "installation: $(find install -type f | wc -l) files, $(du -sb install | cut -f1) bytes;" \
  "deflated package $(stat -c %s pkg-deflated.zip) bytes, stored $(stat -c %s pkg-stored.zip) bytes"

# ---------------------------------------------------------------- measuring
# measure NAME [--before CMD] -- COMMAND...: sets T[NAME] (best seconds) and M[NAME] (peak KiB).
# CMD runs untimed before every run (e.g. emptying the target folder).
declare -A T M
measure() {
  local name="$1"; shift
  local before=":"
  if [ "$1" = "--before" ]; then before="$2"; shift 2; fi
  shift  # --
  local best="" peak=0 i start end elapsed rss
  for ((i = 0; i <= runs; i++)); do
    eval "$before"
    start=$EPOCHREALTIME
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>"$work/stderr" \
      || { echo "$name failed: $(cat "$work/stderr")" >&2; exit 1; }
    end=$EPOCHREALTIME
    rss=$(tail -n 1 "$work/rss")
    ((rss > peak)) && peak=$rss
    ((i == 0)) && continue  # warm-up
    elapsed=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$best" ] || awk -v e="$elapsed" -v b="$best" 'BEGIN { exit !(e < b) }'; then best=$elapsed; fi
  done
  T[$name]=$best
  M[$name]=$peak
  printf '  %-34s %8.3f s   peak %7d KiB\n' "$name" "$best" "$peak"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
faster() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b) ? a : b }'; }
summary=()
goal() {  # goal LABEL RATIO OP LIMIT
  local verdict
  verdict=$(awk -v r="$2" -v l="$4" -v op="$3" 'BEGIN { ok = (op == ">=") ? r >= l : r <= l; print ok ? "met" : "MISSED" }')
  summary+=("$(printf '%-58s %6s  (goal %s %s)  %s' "$1" "$2" "$3" "$4" "$verdict")")
}

# ---------------------------------------------------------------- hash
echo "== hash: 1 GiB file"
measure "quivex-tool hash" -- "$tool" hash big.bin
measure "sha256sum" -- sha256sum big.bin
measure "openssl dgst -sha256" -- openssl dgst -sha256 big.bin
measure "quivex-tool hash (1 MiB file)" -- "$tool" hash small.bin
[ "$("$tool" hash big.bin)" = "$(sha256sum big.bin | cut -d' ' -f1)" ] || { echo "digest differs" >&2; exit 1; }
peer=$(faster "${T[sha256sum]}" "${T[openssl dgst -sha256]}")
goal "hash throughput vs faster peer (higher is better)" "$(ratio "$peer" "${T[quivex-tool hash]}")" ">=" 0.95

# ---------------------------------------------------------------- verify
echo "== verify: 8,000 files against their digests"
"$tool" verify install manifest.json || { echo "verify found problems in a clean installation" >&2; exit 1; }
measure "quivex-tool verify (both cores)" -- "$tool" verify install manifest.json
measure "quivex-tool verify (one core)" -- taskset -c 0 "$tool" verify install manifest.json
measure "sha256sum -c" -- sh -c 'cd install && sha256sum -c --quiet ../sums.txt'
measure "quivex-tool verify (small install)" -- "$tool" verify small-install small-manifest.json
goal "verify time vs sha256sum -c, one core" "$(ratio "${T[quivex-tool verify (one core)]}" "${T[sha256sum -c]}")" "<=" 1.0
goal "verify time vs sha256sum -c, both cores" "$(ratio "${T[quivex-tool verify (both cores)]}" "${T[sha256sum -c]}")" "<=" 0.6

# ---------------------------------------------------------------- extract
for kind in deflated stored; do
  echo "== extract: $kind package into an empty folder"
  fresh='rm -rf out && mkdir out'
  measure "quivex-tool extract ($kind, empty)" --before "$fresh" -- "$tool" extract "pkg-$kind.zip" out
  measure "unzip -o -q ($kind, empty)" --before "$fresh" -- unzip -o -q "pkg-$kind.zip" -d out
  measure "bsdtar -xf ($kind, empty)" --before "$fresh" -- bsdtar -xf "pkg-$kind.zip" -C out
  peer=$(faster "${T[unzip -o -q ($kind, empty)]}" "${T[bsdtar -xf ($kind, empty)]}")
  goal "extract $kind into empty folder vs faster peer" "$(ratio "${T[quivex-tool extract ($kind, empty)]}" "$peer")" "<=" 1.0

  echo "== extract: $kind package over an existing installation"
  rm -rf out && mkdir out && "$tool" extract "pkg-$kind.zip" out
  measure "quivex-tool extract ($kind, over)" -- "$tool" extract "pkg-$kind.zip" out
  measure "unzip -o -q ($kind, over)" -- unzip -o -q "pkg-$kind.zip" -d out
  measure "bsdtar -xf ($kind, over)" -- bsdtar -xf "pkg-$kind.zip" -C out
  peer=$(faster "${T[unzip -o -q ($kind, over)]}" "${T[bsdtar -xf ($kind, over)]}")
  goal "extract $kind over installation vs faster peer" "$(ratio "${T[quivex-tool extract ($kind, over)]}" "$peer")" "<=" 1.0
  rm -rf out
done
rm -rf out && mkdir out && "$tool" extract pkg-deflated.zip out && diff -r install out >/dev/null \
  || { echo "extracted tree differs from the installation" >&2; exit 1; }
rm -rf out
measure "quivex-tool extract (small package)" --before 'rm -rf out && mkdir out' -- "$tool" extract pkg-small.zip out
rm -rf out

# ---------------------------------------------------------------- mirror
echo "== mirror: 3,000 asset files"
mirror_dir=install/otc/data/things/1511
clear_mirror="rm -rf install/otc/data"
measure "quivex-tool mirror (first run)" --before "$clear_mirror" -- "$tool" mirror install
measure "rsync (first run)" --before "$clear_mirror && mkdir -p $mirror_dir" \
  -- rsync -a --size-only --delete install/assets/ "$mirror_dir/"
diff -r install/assets "$mirror_dir" >/dev/null || { echo "mirror differs from assets" >&2; exit 1; }
measure "quivex-tool mirror (no-op)" -- "$tool" mirror install
measure "rsync (no-op)" -- rsync -a --size-only --delete install/assets/ "$mirror_dir/"
goal "mirror first run vs rsync" "$(ratio "${T[quivex-tool mirror (first run)]}" "${T[rsync (first run)]}")" "<=" 1.0
goal "mirror no-op re-run vs rsync" "$(ratio "${T[quivex-tool mirror (no-op)]}" "${T[rsync (no-op)]}")" "<=" 1.0

# ---------------------------------------------------------------- memory
echo "== peak memory of quivex-tool, small fixture vs large (KiB)"
printf '  hash    1 MiB: %6d   1 GiB:   %6d\n' "${M[quivex-tool hash (1 MiB file)]}" "${M[quivex-tool hash]}"
printf '  verify  64 KiB: %5d   1.5 GB:  %6d\n' "${M[quivex-tool verify (small install)]}" "${M[quivex-tool verify (both cores)]}"
printf '  extract 64 KiB: %5d   1.5 GB:  %6d\n' "${M[quivex-tool extract (small package)]}" "${M[quivex-tool extract (deflated, empty)]}"
printf '  mirror  first run: %6d\n' "${M[quivex-tool mirror (first run)]}"

echo "== ratios"
printf '%s\n' "${summary[@]}"
