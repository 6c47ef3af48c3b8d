#!/usr/bin/env bash
# Unpacking speed of FILE_unzip_file against "unzip -q" and "bsdtar -xf" on three
# archives made by zip: the 200 MiB of 2,000 files of old, 4 entries of 256 MiB and
# 20,000 entries of 1 KiB. Each archive is unpacked three times by each tool,
# alternating, on all cores and then under "taskset -c 0,1"; the best times and the
# ratios are printed. Goal: at most 1.00 against unzip -q and 1.30 against bsdtar
# on every archive; the script exits 1 when it is missed.
# Usage: bash bench/unzip_bench.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -x "$build/bench/unzip_bench" ] || bash scripts/build.sh "$build"
for tool in zip unzip bsdtar taskset; do
  command -v "$tool" >/dev/null || { echo "unzip_bench: $tool is missing (bash scripts/deps.sh installs it)" >&2; exit 1; }
done
bench=$(realpath "$build/bench/unzip_bench")
work=$(mktemp -d "${TMPDIR:-/tmp}/unzip-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

shapes=(current large tiny)
for shape in "${shapes[@]}"; do
  "$bench" make "$shape" "$work/src-$shape"
  (cd "$work/src-$shape" && zip -q -r "$work/$shape.zip" .)
  rm -rf "$work/src-$shape"
  ls -l "$work/$shape.zip" | awk -v s="$shape" '{ printf "%s.zip: %d bytes\n", s, $5 }'
done

echo "load before: $(uptime)"
results=()
for cpus in all 0,1; do
  pin=()
  [ "$cpus" = all ] || pin=(taskset -c "$cpus")
  for shape in "${shapes[@]}"; do
    out=$("${pin[@]}" "$bench" run "$shape" "$work/$shape.zip" "$work/out")
    grep -v '^RESULT' <<<"$out" | sed "s/^/[$cpus] /"
    results+=("$cpus $(grep '^RESULT' <<<"$out" | cut -d' ' -f2-)")
  done
done
echo "load after: $(uptime)"

echo
printf '%-8s %-8s %9s %9s %9s %8s %8s\n' cpus archive ours unzip bsdtar /unzip /bsdtar
printf '%s\n' "${results[@]}" | awk '
  { printf "%-8s %-8s %8.3fs %8.3fs %8.3fs %8.2f %8.2f\n", $1, $2, $3, $4, $5, $3 / $4, $3 / $5
    if ($3 > $4 || $3 > 1.3 * $5) missed = 1 }
  END { printf "goal: at most 1.00 against unzip -q and 1.30 against bsdtar -xf: %s\n", missed ? "MISSED" : "met"
        exit missed }'
