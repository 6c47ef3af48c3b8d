#!/usr/bin/env bash
# Sets up, builds what the run needs and starts the installer against a sample
# product served on 127.0.0.1 by the local test server.
#
#   bash scripts/run.sh [update|scenery|menu|copy-menu] [installer options...]
#
#   update     (the default) the network update of a copy of the older release,
#              which the update brings to the newer one: "kestrion-installer COPY/"
#   scenery    the scenery map of that copy: "kestrion-installer SCNCOPY/"
#   menu       the main menu with no copy known: the full product over the network,
#              or the free demo
#   copy-menu  the main menu with that copy known: run, scenery, update, ...
#
# Everything the run writes stays under build/run/, which each run starts afresh.
set -euo pipefail
cd "$(dirname "$0")/.."
wizard=update
case "${1:-}" in
  update|scenery|menu|copy-menu) wizard=$1; shift ;;
  -*|"") ;;
  *) echo "run.sh: unknown choice \"$1\" (update, scenery, menu or copy-menu)" >&2; exit 2 ;;
esac

bash scripts/deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target kestrion-installer product-gen http-test-server engine-driver

run=$PWD/build/run
rm -rf "$run"
mkdir -p "$run/product" "$run/usage" "$run/home" "$run/data" "$run/config" "$run/cache"

# The servers pick free ports and print them on their first line.
servers=()
trap 'for s in "${servers[@]}"; do kill "$s" 2>/dev/null || true; done' EXIT
serve() {  # serve NAME ARGS...: starts a server and sets $host to its host:port
  local out=$run/$1.out
  shift
  build/http-test-server --port=0 "$@" >"$out" 2>&1 &
  servers+=($!)
  host=
  for _ in $(seq 100); do
    host=$(sed -n '1s|^listening on http://\([^/]*\)/.*|\1|p' "$out")
    [ -n "$host" ] && return
    kill -0 "${servers[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  echo "run.sh: the local server did not start: $(cat "$out")" >&2
  exit 1
}
serve product-server --root="$run/product"
lookup=$host
serve usage-server --root="$run/usage" --log="$run/usage-posts.txt"
usage=$host
build/product-gen --out "$run/product" --host "$lookup" --updated-final >/dev/null
echo "Sample product served at http://$lookup/ from $run/product"

# The program's own account: nothing is written to the user's.
if [ -z "${XAUTHORITY:-}" ] && [ -f "${HOME:-/nonexistent}/.Xauthority" ]; then export XAUTHORITY=$HOME/.Xauthority; fi
export HOME=$run/home XDG_DATA_HOME=$run/data XDG_CONFIG_HOME=$run/config XDG_CACHE_HOME=$run/cache
unset KESTRION_OPTICAL_ROOTS

copy="$run/Kestrion 11/"
if [ "$wizard" != menu ]; then
  build/engine-driver install --dest "$copy" --lookup_host "$lookup" --release full --no_known_installs \
    >"$run/older-release.txt" 2>&1 || { cat "$run/older-release.txt" >&2; exit 1; }
  echo "The older release is installed in $copy"
fi
args=()
case "$wizard" in
  update) args=("$copy") ;;
  scenery) args=("SCN$copy") ;;
  copy-menu) printf '%s\n' "$copy" >"$XDG_DATA_HOME/kestrion_install_11.txt" ;;
esac
echo "Usage posts are recorded in $run/usage-posts.txt; the log is $run/Kestrion Installer Log.txt"
cd "$run"
"$OLDPWD/build/kestrion-installer" --log_path="$run/Kestrion Installer Log.txt" --lookup_host="$lookup" \
  --analytics_host="$usage" "$@" ${args[@]+"${args[@]}"}
