# Sourced by the benchmarks: a work folder removed on exit, with HOME inside
# it (jobs write a desktop entry there), and the HTTPS test server on loopback.
#   bench_work NAME        creates the folder, enters it, sets $work
#   bench_server ARGS...   starts tests/server/update_server.py --root $work/site ARGS,
#                          sets $port, $http_port and $ca
bench_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
server_pid=""

bench_cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}

bench_work() {
  work="$(mktemp -d "${TMPDIR:-/var/tmp}/quivex-$1.XXXXXX")"
  trap bench_cleanup EXIT
  cd "$work"
  export HOME="$work/home"
  mkdir -p "$HOME/Desktop" site
}

bench_server() {
  python3 "$bench_root/tests/server/update_server.py" --root "$work/site" "$@" >server.line &
  server_pid=$!
  while ! grep -q ' ca=' server.line 2>/dev/null; do sleep 0.2; done
  port="$(sed -n 's/^port=\([0-9]*\).*/\1/p' server.line)"
  http_port="$(sed -n 's/.* http_port=\([0-9]*\).*/\1/p' server.line)"
  ca="$(sed -n 's/.* ca=\(.*\)$/\1/p' server.line)"
}
