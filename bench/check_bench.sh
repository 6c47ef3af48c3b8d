#!/usr/bin/env bash
# The installed-file check of a complete generated installation (5,000+ files,
# about 1.1 GiB, in the page cache) with "engine-driver check" against
#   find DIR -type f -print0 | xargs -0 -n 64 -P$(nproc) md5sum
# of the same tree; prints files/s and MB/s of both and the ratio of their wall
# times, best of three runs each (goal: at most 1.25).
# Usage: bash bench/check_bench.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -x "$build/engine-driver" ] && [ -x "$build/product-gen" ] || bash scripts/build.sh "$build"
work=$(mktemp -d "${TMPDIR:-/tmp}/check-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

"$build/product-gen" --install "$work/inst" --files 5200 --size $((1152 * 1024 * 1024)) --seed 7 \
    --directory "$work/directory.txt"
files=$(find "$work/inst" -type f | wc -l)
bytes=$(find "$work/inst" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%d", s }')
echo "tree: $files files, $bytes bytes"
# Into the page cache.
find "$work/inst" -type f -print0 | xargs -0 cat > /dev/null

now() { date +%s.%N; }
best_driver=""
best_md5=""
for run in 1 2 3; do
    t0=$(now)
    "$build/engine-driver" check --dest "$work/inst" --directory "$work/directory.txt" --log "$work/driver.log" \
        > "$work/driver.out"
    t1=$(now)
    find "$work/inst" -type f -print0 | xargs -0 -n 64 -P"$(nproc)" md5sum > "$work/md5sum.out"
    t2=$(now)
    d=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
    m=$(awk -v a="$t1" -v b="$t2" 'BEGIN { printf "%.6f", b - a }')
    printf 'run %d: engine-driver %.3f s, md5sum %.3f s\n' "$run" "$d" "$m"
    best_driver=$(awk -v a="$d" -v b="${best_driver:-1e9}" 'BEGIN { print (a < b ? a : b) }')
    best_md5=$(awk -v a="$m" -v b="${best_md5:-1e9}" 'BEGIN { print (a < b ? a : b) }')
done
# Both must have seen the whole tree, and the check must have found it intact.
grep -q " 0 missing, .* 0 differing" "$work/driver.out" || { cat "$work/driver.out"; echo "check found damage" >&2; exit 1; }
[ "$(wc -l < "$work/md5sum.out")" -eq "$files" ] || { echo "md5sum missed files" >&2; exit 1; }
grep '^check' "$work/driver.out"
awk -v f="$files" -v b="$bytes" -v d="$best_driver" -v m="$best_md5" 'BEGIN {
    printf "engine-driver check: %.3f s, %.0f files/s, %.1f MB/s\n", d, f / d, b / 1e6 / d
    printf "find | xargs md5sum:  %.3f s, %.0f files/s, %.1f MB/s\n", m, f / m, b / 1e6 / m
    printf "ratio (engine-driver / md5sum wall time): %.3f (goal: at most 1.25)\n", d / m
}'
