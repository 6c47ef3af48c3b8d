#!/usr/bin/env bash
# Sets up, builds and starts the installer. Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh build
mkdir -p build/run
exec build/kestrion-installer --log_path="$PWD/build/run/Kestrion Installer Log.txt" "$@"
