#!/usr/bin/env bash
# A fresh install from three local HTTP servers with
#   engine-driver install
# against a peer given the same parallelism: aria2c -j3 over the same three servers,
# then every archive unpacked by unzip in parallel, then md5sum -c in parallel
# (N = the CPUs the run may use). Three products:
#   current   2,100+ files, about 1.1 GiB: plain files, single-file and folder archives
#   2m        1,000 plain files of 2 MiB (beside a small base product)
#   256m      4 plain files of 256 MiB (beside a small base product)
# Each side runs three times, alternated, and the best wall time counts. The whole
# table runs on all CPUs and again with both sides under `taskset -c 0,1` (the
# servers stand for remote hosts and are not confined). Prints the ratios (goals: at
# most 0.6 on 5 or more CPUs, at most 1.0 on 2) and the driver's peak resident
# memory (goal: at most 512 MiB). Every install is checked against the manifest.
# Usage: bash bench/install_bench.sh [build folder, default build] [products, default "current 2m 256m"]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
products=${2:-current 2m 256m}
[ -x "$build/engine-driver" ] && [ -x "$build/product-gen" ] && [ -x "$build/http-test-server" ] || bash scripts/build.sh "$build"
for tool in aria2c unzip md5sum taskset; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (bash scripts/deps.sh installs it)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (the time package)" >&2; exit 1; }
release=kestrion11_final
. bench/bench_servers.sh
bench_workspace install-bench

now() { date +%s.%N; }

# One product: generate, serve, list what an install holds and fetches.
prepare() {
    local name=$1
    local dir="$work/$name"
    case $name in
        current) gen_install_product "$dir/srv" ;;
        2m) "$build/product-gen" --out "$dir/srv" --files 24 --size $((1024 * 1024)) --seed 3 \
                --bulk 1000 --bulk-size $((2 * 1024 * 1024)) >/dev/null ;;
        256m) "$build/product-gen" --out "$dir/srv" --files 24 --size $((1024 * 1024)) --seed 3 \
                --bulk 4 --bulk-size $((256 * 1024 * 1024)) >/dev/null ;;
        *) echo "unknown product $name (current, 2m or 256m)" >&2; exit 2 ;;
    esac
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    pids=()
    serve_three "$dir/srv" "$name"
    release_md5 "$dir/srv/manifest.txt" "$release" > "$dir/md5sums.txt"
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
        }' "$dir/srv/manifest.txt" > "$dir/objects.txt"
    local i=0
    while IFS=$'\t' read -r packing name; do
        printf 'http://127.0.0.1:%s/dl/%s/%s\n  out=%s\n' "${ports[$((i % 3))]}" "$release" "${name// /%20}" "$name"
        i=$((i + 1))
    done < "$dir/objects.txt" > "$dir/aria2.txt"
    # What unzip unpacks, and where: one line per archive, NUL-separated pairs.
    awk -F '\t' '$1 == 64 { d = $2; if (d ~ /\//) sub(/\/[^\/]*$/, "", d); else d = "."; print $2 "\t" d }
                 $1 == 192 { d = $2; sub(/\.zip$/, "", d); print $2 "\t" d }' "$dir/objects.txt" | tr '\t\n' '\0\0' > "$dir/unzip.list"
    files=$(wc -l < "$dir/md5sums.txt")
    objects=$(wc -l < "$dir/objects.txt")
    bytes=$(cd "$dir/srv/dl/$release" && cut -f2 "$dir/objects.txt" | tr '\n' '\0' | xargs -0 stat -c %s | awk '{ s += $1 } END { printf "%d", s }')
    # Served files into the page cache, so that neither side pays for the first read.
    find "$dir/srv/dl/$release" -type f -print0 | xargs -0 cat > /dev/null
}

# One engine run under the given CPU list ("" for all); prints "seconds peak_kib".
engine_run() {
    local name=$1 cpus=$2 dir="$work/$1"
    local pin=()
    [ -n "$cpus" ] && pin=(taskset -c "$cpus")
    rm -rf "$dir/inst"
    local t0 t1
    t0=$(now)
    "${pin[@]}" /usr/bin/time -f '%M' -o "$dir/driver.rss" "$build/engine-driver" install --dest "$dir/inst" \
        --lookup_host "127.0.0.1:${ports[0]}" --no_known_installs --log "$dir/driver.log" > "$dir/driver.out"
    t1=$(now)
    grep -q '^Complete: yes' "$dir/driver.out" || { cat "$dir/driver.out" >&2; echo "the install did not complete" >&2; exit 1; }
    check_install "the driver" "$dir/inst" "$dir/md5sums.txt"
    echo "$t0 $t1 $(cat "$dir/driver.rss")" | awk '{ printf "%.3f %d\n", $2 - $1, $3 }'
}

# One peer run with parallelism n under the given CPU list; prints "seconds".
peer_run() {
    local name=$1 cpus=$2 n=$3 dir="$work/$1"
    local pin=()
    [ -n "$cpus" ] && pin=(taskset -c "$cpus")
    rm -rf "$dir/base"
    mkdir -p "$dir/base"
    local t0 t1
    t0=$(now)
    "${pin[@]}" aria2c -q -i "$dir/aria2.txt" -d "$dir/base" -j 3 -x 1 -s 1 --file-allocation=none \
        --allow-overwrite=true --auto-file-renaming=false --max-tries=1 --summary-interval=0
    (
        set -e
        cd "$dir/base"
        if [ -s "$dir/unzip.list" ]; then
            "${pin[@]}" xargs -0 -n 2 -P "$n" sh -c 'unzip -q -o "$1" -d "$2" && rm -f "$1"' unzip < "$dir/unzip.list"
        fi
        rm -f "$dir"/md5part.*
        split -n "l/$n" "$dir/md5sums.txt" "$dir/md5part."
        ls "$dir"/md5part.* | "${pin[@]}" xargs -P "$n" -n 1 md5sum --quiet -c
    ) || { echo "the peer's result is not the release" >&2; exit 1; }
    t1=$(now)
    echo "$t0 $t1" | awk '{ printf "%.3f\n", $2 - $1 }'
}

all=$(nproc)
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for name in $products; do
    prepare "$name"
    echo "product $name: $files files in $objects downloads, $bytes bytes to download"
    for cpus in "" "0,1"; do
        if [ -z "$cpus" ]; then n=$all; label="all $all CPUs"; goal=0.6; else n=2; label="taskset -c $cpus"; goal=1.0; fi
        [ "$all" -lt 5 ] && [ -z "$cpus" ] && goal=1.0
        best_e=; best_p=; peak=0
        for round in 1 2 3; do
            r=$(engine_run "$name" "$cpus") || exit 1
            te=${r% *}
            rss=${r#* }
            tp=$(peer_run "$name" "$cpus" "$n") || exit 1
            best_e=$(awk -v a="${best_e:-1e9}" -v b="$te" 'BEGIN { print (b < a) ? b : a }')
            best_p=$(awk -v a="${best_p:-1e9}" -v b="$tp" 'BEGIN { print (b < a) ? b : a }')
            [ "$rss" -gt "$peak" ] && peak=$rss
        done
        awk -v name="$name" -v label="$label" -v e="$best_e" -v p="$best_p" -v b="$bytes" -v rss="$peak" -v goal="$goal" 'BEGIN {
            printf "  %-16s engine-driver %.3f s (%.0f MB/s), aria2c -j3 + unzip + md5sum -c %.3f s (%.0f MB/s)\n",
                label, e, b / 1e6 / e, p, b / 1e6 / p
            printf "  %-16s ratio %.3f (goal: at most %s), engine-driver peak resident memory %.1f MiB (goal: at most 512 MiB)\n",
                label, e / p, goal, rss / 1024
        }'
    done
    rm -rf "$work/$name"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
