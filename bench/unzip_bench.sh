#!/usr/bin/env bash
# Unpacks a 200 MiB archive of 2,000 files with FILE_unzip_file and with "unzip -q"
# and prints the ratio of their wall times (goal: at most 1.1).
# Usage: bash bench/unzip_bench.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -x "$build/bench/unzip_bench" ] || bash scripts/build.sh "$build"
work=$(mktemp -d "${TMPDIR:-/tmp}/unzip-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/unzip_bench" make "$work/src"
(cd "$work/src" && zip -q -r "$work/archive.zip" .)
ls -l "$work/archive.zip" | awk '{ printf "archive: %d bytes\n", $5 }'
"$build/bench/unzip_bench" run "$work/archive.zip" "$work"
