#!/usr/bin/env bash
# Sets up, builds and starts the installer against a sample product served on
# 127.0.0.1 by the local test server. Extra arguments go to the installer; without
# any it updates a fresh installation of the product's first release.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh build
run=$PWD/build/run
mkdir -p "$run/product"

# The server picks a free port; the product's server list then names it.
fifo=$run/server.out
rm -f "$fifo"
mkfifo "$fifo"
build/http-test-server --root="$run/product" --port=0 >"$fifo" &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r line <"$fifo"
cat "$fifo" >/dev/null &
host=$(echo "$line" | sed -n 's|^listening on http://\([^/]*\)/.*|\1|p')
[ -n "$host" ] || { echo "run.sh: the local server did not start: $line" >&2; exit 1; }
build/product-gen --out "$run/product" --host "$host" >/dev/null
echo "Sample product served at http://$host/ from $run/product"

# Without arguments: a fresh installation of the first release, for the installer
# to update to the newer release the server offers.
args=("$@")
if [ ${#args[@]} -eq 0 ]; then
  dest="$run/Kestrion 11/"
  rm -rf "$dest"
  build/engine-driver install --dest "$dest" --lookup_host "$host" --release final --no_known_installs \
    >"$run/first-release.txt" 2>&1 || { cat "$run/first-release.txt" >&2; exit 1; }
  echo "First release installed in $dest"
  args=("$dest")
fi
build/kestrion-installer --log_path="$run/Kestrion Installer Log.txt" --lookup_host="$host" --analytics_host=127.0.0.1 "${args[@]}"
