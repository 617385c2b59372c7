# Sourced by the scripts that build third-party libraries from Debian's source
# packages (Debian's patches applied) into a cache folder outside the clone.
# The caller sets cache (the cache root), jobs and log_name, then calls, in order:
#   ensure_deb_src
#   dependency_key SOURCE_PACKAGES -- PACKAGES -- FILES
#   start_build         (prints the prefix and exits when it is already built)
#   unpack and cmake_build for each library
#   finish_build        (marks the prefix complete and prints it)
log() { echo "$log_name: $*" >&2; }

# Source packages come from the archive this machine already uses: derive a
# deb-src entry from each binary entry when there is none yet.
have_source_indexes() {
    apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources
}
ensure_deb_src() {
    have_source_indexes && return 0
    local derived=/etc/apt/sources.list.d/quivex-deb-src.sources
    if [ ! -e "$derived" ]; then
        log "adding deb-src entries derived from the apt sources"
        python3 - "$derived" <<'PY'
import glob, re, sys
stanzas = []
for name in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    if name == sys.argv[1]:
        continue
    for stanza in re.split(r"\n\s*\n", open(name).read()):
        fields = [l for l in stanza.splitlines() if l.strip() and not l.lstrip().startswith("#")]
        types = [l for l in fields if l.lower().startswith("types:")]
        if not types or "deb" not in types[0].split(":", 1)[1].split():
            continue
        if "deb-src" in types[0].split(":", 1)[1].split():
            continue
        stanzas.append("\n".join("Types: deb-src" if l in types else l for l in fields))
legacy = []
for name in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    try:
        lines = open(name).read().splitlines()
    except FileNotFoundError:
        continue
    legacy += ["deb-src " + l.strip()[4:] for l in lines if l.strip().startswith("deb ")]
for entry in legacy:
    parts = entry.split()
    options = ""
    if parts[1].startswith("["):
        end = next(i for i, p in enumerate(parts) if p.endswith("]"))
        options = " ".join(parts[1:end + 1])[1:-1]
        parts = parts[:1] + parts[end + 1:]
    stanza = ["Types: deb-src", "URIs: " + parts[1], "Suites: " + parts[2], "Components: " + " ".join(parts[3:])]
    for option in options.split():
        key, _, value = option.partition("=")
        if key == "signed-by":
            stanza.append("Signed-By: " + value)
    stanzas.append("\n".join(stanza))
if not stanzas:
    sys.exit("no binary apt sources to derive deb-src entries from")
open(sys.argv[1], "w").write("\n\n".join(stanzas) + "\n")
PY
    fi
    apt-get update -qq
    have_source_indexes || { log "no source indexes after apt-get update"; exit 1; }
}

# "name_version.dsc" of the source package that apt-get source would fetch.
dsc_name() {
    apt-get source --print-uris "$1" 2>/dev/null | awk '{print $2}' | grep '\.dsc$' | head -n1
}
package_version() { dpkg-query -W -f='${Version}' "$1"; }

# The cache key over the source packages' versions, the installed packages the
# build uses, and the recipe files (the caller's script, this file and any
# other, such as a toolchain file). Sets key_input, key, prefix and dsc[].
declare -A dsc
dependency_key() {  # dependency_key SOURCE_PACKAGE... -- PACKAGE... -- FILE...
    local section=sources arg files=("${BASH_SOURCE[0]}")
    key_input=""
    for arg in "$@"; do
        if [ "$arg" = -- ]; then
            [ "$section" = sources ] && section=packages || section=files
            continue
        fi
        case "$section" in
            sources)
                dsc[$arg]="$(dsc_name "$arg")"
                [ -n "${dsc[$arg]}" ] || { log "no source package $arg"; exit 1; }
                key_input+="${dsc[$arg]}"$'\n' ;;
            packages) key_input+="$arg $(package_version "$arg")"$'\n' ;;
            files) files+=("$arg") ;;
        esac
    done
    key_input+="$(sha256sum "${files[@]}" | awk '{print $1}')"
    key="$(printf '%s' "$key_input" | sha256sum | cut -c1-16)"
    prefix="$cache/$key"
}

start_build() {
    if [ -f "$prefix/.complete" ]; then
        log "reusing $prefix"
        echo "$prefix"
        exit 0
    fi
    log "building into $prefix"
    mkdir -p "$cache/sources"
    work="$cache/work-$key"
    rm -rf "$work" "$prefix"
    mkdir -p "$work" "$prefix"
}

unpack() {  # unpack PACKAGE -> prints the unpacked source folder
    local p="$1"
    (cd "$cache/sources" && [ -f "${dsc[$p]}" ] || apt-get source --download-only -qq "$p" >&2)
    (cd "$cache/sources" && [ -f "${dsc[$p]}" ]) || { log "download of $p failed"; exit 1; }
    dpkg-source --no-check -x "$cache/sources/${dsc[$p]}" "$work/$p" >&2
    echo "$work/$p"
}

# Static Release build installed into the prefix; the caller's extra
# arguments for every library (a toolchain file, say) are in cmake_common_args.
cmake_common_args=()
cmake_build() {  # cmake_build SOURCE NAME ARGS...
    local src="$1" name="$2"; shift 2
    cmake -S "$src" -B "$work/build-$name" -G Ninja "${cmake_common_args[@]}" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DBUILD_SHARED_LIBS=OFF "$@" >&2
    cmake --build "$work/build-$name" --parallel "$jobs" >&2
    cmake --install "$work/build-$name" >&2
}

finish_build() {
    printf '%s\n' "$key_input" > "$prefix/.complete"
    rm -rf "$work"
    log "done: $prefix"
    echo "$prefix"
}
