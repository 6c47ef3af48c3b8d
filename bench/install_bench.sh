#!/usr/bin/env bash
# A fresh install from three local HTTP servers with
#   engine-driver install
# against two peers given the same connections and parallelism:
#   curl    three keep-alive curl processes, one per server, each fetching its share
#           of the downloads over one connection (the engine's readers hold one
#           connection a server too);
#   aria2c  aria2c -j3 over the same three servers;
# each followed by every archive unpacked by unzip in parallel and md5sum -c in
# parallel (N processes, N = the CPUs of the run). Products:
#   small     20,000 plain files of 1 KiB (beside a small base product)
#   current   2,100+ files, about 1.1 GiB: plain files, single-file and folder archives
#   2m        1,000 plain files of 2 MiB (beside a small base product)
#   256m      4 plain files of 256 MiB (beside a small base product)
# Every side runs under taskset: on 5 CPUs (0-4) and on 2 (0,1); the servers stand for
# remote hosts and are not confined. The runs alternate, engine and peers, the order
# turning each round, for ROUNDS rounds (default 5); the figures are the median and
# the minimum of each side, the ratio of the medians and the median of the rounds'
# ratios (goals: at most 0.6 on 5 CPUs, at most 1.0 on 2), the load average beside
# each, and the driver's peak resident memory (goal: at most 512 MiB). Every install,
# the peers' included, is checked against the manifest. Each side's time ends with a
# sync, so that each pays for writing its own files back to the disk; a sync before
# each run keeps it from paying for the one before. The script exits 1 when a goal is
# missed.
# Usage: bash bench/install_bench.sh [build folder, default build] [products, default "small current 256m"]
#        [peers, default "curl aria2c"]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
products=${2:-small current 256m}
peers=${3:-curl aria2c}
rounds=${ROUNDS:-5}
[ -x "$build/engine-driver" ] && [ -x "$build/product-gen" ] && [ -x "$build/http-test-server" ] || bash scripts/build.sh "$build"
for tool in curl aria2c unzip md5sum taskset; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (bash scripts/deps.sh installs it)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (the time package)" >&2; exit 1; }
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY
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
        small) "$build/product-gen" --out "$dir/srv" --files 24 --size $((64 * 1024)) --seed 3 \
                --bulk 20000 --bulk-size 1024 >/dev/null ;;
        2m) "$build/product-gen" --out "$dir/srv" --files 24 --size $((1024 * 1024)) --seed 3 \
                --bulk 1000 --bulk-size $((2 * 1024 * 1024)) >/dev/null ;;
        256m) "$build/product-gen" --out "$dir/srv" --files 24 --size $((1024 * 1024)) --seed 3 \
                --bulk 4 --bulk-size $((256 * 1024 * 1024)) >/dev/null ;;
        *) echo "unknown product $name (small, current, 2m or 256m)" >&2; exit 2 ;;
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
    local i=0 url
    rm -f "$dir"/curl*.cfg "$dir/aria2.txt"
    while IFS=$'\t' read -r packing name; do
        url="http://127.0.0.1:${ports[$((i % 3))]}/dl/$release/${name// /%20}"
        printf '%s\n  out=%s\n' "$url" "$name" >> "$dir/aria2.txt"
        # curl's configuration: the same share of the downloads a server as aria2c's.
        printf 'url = "%s"\noutput = "%s"\n' "$url" "${name//\"/\\\"}" >> "$dir/curl$((i % 3)).cfg"
        i=$((i + 1))
    done < "$dir/objects.txt"
    # What unzip unpacks, and where: one line per archive, NUL-separated pairs; and the
    # archives alone, removed once unpacked.
    awk -F '\t' '$1 == 64 { d = $2; if (d ~ /\//) sub(/\/[^\/]*$/, "", d); else d = "."; print $2 "\t" d }
                 $1 == 192 { d = $2; sub(/\.zip$/, "", d); print $2 "\t" d }' "$dir/objects.txt" | tr '\t\n' '\0\0' > "$dir/unzip.list"
    awk -F '\t' '$1 == 64 || $1 == 192 { print $2 }' "$dir/objects.txt" | tr '\n' '\0' > "$dir/archives.list"
    files=$(wc -l < "$dir/md5sums.txt")
    objects=$(wc -l < "$dir/objects.txt")
    bytes=$(cd "$dir/srv/dl/$release" && cut -f2 "$dir/objects.txt" | tr '\n' '\0' | xargs -0 stat -c %s | awk '{ s += $1 } END { printf "%d", s }')
    # Served files into the page cache, so that neither side pays for the first read.
    find "$dir/srv/dl/$release" -type f -print0 | xargs -0 cat > /dev/null
}

# One engine run on the CPU list; prints "seconds peak_kib".
engine_run() {
    local name=$1 cpus=$2 dir="$work/$1"
    rm -rf "$dir/inst"
    sync
    local t0 t1
    t0=$(now)
    taskset -c "$cpus" /usr/bin/time -f '%M' -o "$dir/driver.rss" "$build/engine-driver" install --dest "$dir/inst" \
        --lookup_host "127.0.0.1:${ports[0]}" --no_known_installs --log "$dir/driver.log" > "$dir/driver.out"
    sync
    t1=$(now)
    grep -q '^Complete: yes' "$dir/driver.out" || { cat "$dir/driver.out" >&2; echo "the install did not complete" >&2; exit 1; }
    check_install "the driver" "$dir/inst" "$dir/md5sums.txt"
    echo "$t0 $t1 $(cat "$dir/driver.rss")" | awk '{ printf "%.3f %d\n", $2 - $1, $3 }'
}

# One peer run (curl or aria2c) with parallelism n on the CPU list; prints "seconds".
peer_run() {
    local name=$1 cpus=$2 n=$3 peer=$4 dir="$work/$1"
    local pin=(taskset -c "$cpus")
    rm -rf "$dir/base"
    mkdir -p "$dir/base"
    sync
    local t0 t1
    t0=$(now)
    (
        set -e
        cd "$dir/base"
        if [ "$peer" = curl ]; then
            local curls=() i
            for i in 0 1 2; do
                [ -s "$dir/curl$i.cfg" ] || continue
                "${pin[@]}" curl -q -s -S --fail --create-dirs -K "$dir/curl$i.cfg" &
                curls+=($!)
            done
            for i in "${curls[@]}"; do wait "$i"; done
        else
            "${pin[@]}" aria2c -q -i "$dir/aria2.txt" -d "$dir/base" -j 3 -x 1 -s 1 --file-allocation=none \
                --allow-overwrite=true --auto-file-renaming=false --max-tries=1 --summary-interval=0
        fi
        if [ -s "$dir/unzip.list" ]; then
            # One unzip an archive (it takes one), a shell for 32 of them and one rm for all:
            # starting a process costs milliseconds here, and the peer should not pay for more
            # of them than it needs.
            "${pin[@]}" xargs -0 -n 64 -P "$n" sh -c \
                'while [ "$#" -ge 2 ]; do unzip -q -o "$1" -d "$2" || exit 1; shift 2; done' unzip < "$dir/unzip.list"
            "${pin[@]}" xargs -0 rm -f < "$dir/archives.list"
        fi
        rm -f "$dir"/md5part.*
        split -n "l/$n" "$dir/md5sums.txt" "$dir/md5part."
        ls "$dir"/md5part.* | "${pin[@]}" xargs -P "$n" -n 1 md5sum --quiet -c
        sync
    ) || { echo "the $peer peer's result is not the release" >&2; exit 1; }
    t1=$(now)
    echo "$t0 $t1" | awk '{ printf "%.3f\n", $2 - $1 }'
}

echo "load before: $(bench_load)"
for name in $products; do
    prepare "$name"
    echo "product $name: $files files in $objects downloads, $bytes bytes to download"
    for cpus in 0-4 0,1; do
        if [ "$cpus" = 0-4 ]; then n=5; goal=0.6; else n=2; goal=1.0; fi
        rm -f "$work"/times.*
        peak=0
        load0=$(bench_load)
        for round in $(seq "$rounds"); do
            # The order turns each round, so that neither side always runs first.
            sides=(engine $peers)
            [ $((round % 2)) = 0 ] && sides=($peers engine)
            for side in "${sides[@]}"; do
                if [ "$side" = engine ]; then
                    r=$(engine_run "$name" "$cpus") || exit 1
                    echo "${r% *}" >> "$work/times.engine"
                    rss=${r#* }
                    [ "$rss" -gt "$peak" ] && peak=$rss
                else
                    peer_run "$name" "$cpus" "$n" "$side" >> "$work/times.$side" || exit 1
                fi
            done
        done
        load1=$(bench_load)
        for peer in $peers; do
            paste "$work/times.engine" "$work/times.$peer" > "$work/pairs"
            paired_report "$work/pairs" "taskset -c $cpus" "engine-driver" "$peer peer" "$goal" "$load0" "$load1"
        done
        awk -v rss="$peak" 'BEGIN {
            printf "  engine-driver peak resident memory %.1f MiB (goal: at most 512 MiB: %s)\n", rss / 1024,
                rss <= 512 * 1024 ? "met" : "missed"
            exit (rss > 512 * 1024) }' || bench_missed=1
    done
    rm -rf "${work:?}/$name"
done
echo "load after: $(bench_load)"
exit "$bench_missed"
