#!/usr/bin/env bash
# A fresh install of a generated product (2,100+ files, about 1.1 GiB, plain files,
# single-file archives and folder archives) from three local HTTP servers with
#   engine-driver install
# against the same objects fetched by aria2c over three connections, then unpacked
# with unzip and verified with md5sum -c, in one run. Prints both wall times, their
# ratio (goal: at most 1.0) and the driver's peak resident memory (goal: at most
# 512 MiB). Both results are checked against the generator's manifest.
# Usage: bash bench/install_bench.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -x "$build/engine-driver" ] && [ -x "$build/product-gen" ] && [ -x "$build/http-test-server" ] || bash scripts/build.sh "$build"
command -v aria2c >/dev/null || { echo "aria2c is missing (bash scripts/deps.sh installs it)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/install-bench-XXXXXX")
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$build/product-gen" --out "$work/srv" --files 2100 --size $((1152 * 1024 * 1024)) --seed 3 >/dev/null
release=kestrion11_final

# Three servers on the same tree, each on a port of its own.
. bench/bench_servers.sh
serve_three "$work/srv" install

# What an install of the release holds (path and MD5), and the objects it fetches.
awk -v r="$release" '$1 == "RELEASE" { on = ($3 == r) } on && $1 == "INSTALL" { path = $0; sub(/^INSTALL [^ ]* /, "", path); print $2 "  " path }' \
    "$work/srv/manifest.txt" > "$work/md5sums.txt"
awk -v r="$release" '
    $1 == "RELEASE" { on = ($3 == r); next }
    on && $1 == "F" { packing = $4; path = $0; for (i = 0; i < 11; i++) sub(/^[^ ]* /, "", path); pack[path] = packing }
    on && $1 == "INSTALL" {
        path = $0; sub(/^INSTALL [^ ]* /, "", path); p = pack[path]
        if (p == 0) name = path
        else if (p == 64) name = path ".zip"
        else if (p == 128) name = path ".7z"
        else { name = path; sub(/\/[^\/]*$/, "", name); name = name ".zip" }
        if (!(name in seen)) { seen[name] = 1; print p "\t" name }
    }' "$work/srv/manifest.txt" > "$work/objects.txt"
files=$(wc -l < "$work/md5sums.txt")
objects=$(wc -l < "$work/objects.txt")
bytes=$(cd "$work/srv/dl/$release" && cut -f2 "$work/objects.txt" | tr '\n' '\0' | xargs -0 stat -c %s | awk '{ s += $1 } END { printf "%d", s }')
echo "product: $files files in $objects downloads, $bytes bytes to download"
# Served files into the page cache, so that neither side pays for the first read.
find "$work/srv" -type f -print0 | xargs -0 cat > /dev/null

now() { date +%s.%N; }

# The engine: a fresh install, its peak memory from /usr/bin/time.
t0=$(now)
/usr/bin/time -f '%M' -o "$work/driver.rss" "$build/engine-driver" install --dest "$work/inst" \
    --lookup_host "127.0.0.1:${ports[0]}" --no_known_installs --log "$work/driver.log" > "$work/driver.out"
t1=$(now)
grep -q '^Complete: yes' "$work/driver.out" || { cat "$work/driver.out"; echo "the install did not complete" >&2; exit 1; }
(cd "$work/inst" && md5sum --quiet -c "$work/md5sums.txt") || { echo "the install is not the release" >&2; exit 1; }

# The yardstick: aria2c over three connections, unzip, md5sum -c.
i=0
while IFS=$'\t' read -r packing name; do
    enc=${name// /%20}
    printf 'http://127.0.0.1:%s/dl/%s/%s\n  out=%s\n' "${ports[$((i % 3))]}" "$release" "$enc" "$name"
    i=$((i + 1))
done < "$work/objects.txt" > "$work/aria2.txt"
mkdir -p "$work/base"
t2=$(now)
aria2c -q -i "$work/aria2.txt" -d "$work/base" -j 3 -x 1 -s 1 --file-allocation=none --allow-overwrite=true \
    --auto-file-renaming=false --max-tries=1 --summary-interval=0
t2a=$(now)
(
    cd "$work/base"
    while IFS=$'\t' read -r packing name; do
        case $packing in
            64) unzip -q -o "$name" -d "$(dirname "$name")" && rm -f "$name" ;;
            192) unzip -q -o "$name" -d "${name%.zip}" && rm -f "$name" ;;
        esac
    done < "$work/objects.txt"
    t2b=$(now)
    md5sum --quiet -c "$work/md5sums.txt"
    echo "$t2b" > "$work/unzip.end"
)
t3=$(now)
t2b=$(cat "$work/unzip.end")

rss_kb=$(cat "$work/driver.rss")
awk -v f="$files" -v b="$bytes" -v d0="$t0" -v d1="$t1" -v a0="$t2" -v aa="$t2a" -v ab="$t2b" -v a1="$t3" \
    -v rss="$rss_kb" 'BEGIN {
    d = d1 - d0; a = a1 - a0
    printf "engine-driver install:            %.3f s, %.1f MB/s of downloads\n", d, b / 1e6 / d
    printf "aria2c -j3 + unzip + md5sum -c:   %.3f s, %.1f MB/s of downloads (aria2c %.3f s, unzip %.3f s, md5sum %.3f s)\n",
        a, b / 1e6 / a, aa - a0, ab - aa, a1 - ab
    printf "ratio (engine-driver / yardstick wall time): %.3f (goal: at most 1.0)\n", d / a
    printf "engine-driver peak resident memory: %.1f MiB (goal: at most 512 MiB)\n", rss / 1024
}'
