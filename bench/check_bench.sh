#!/usr/bin/env bash
# The installed-file check ("engine-driver check") against parallel md5sum on three
# trees in the page cache:
#   tiny  - 20,000 files of 1 KiB in 20 folders;
#   mixed - the generated complete installation (about 6,000 files, 1.2 GB);
#   large - 4 files of 256 MiB and 16 of 16 MiB.
# The driver runs twice a round: with its default pacing (it waits for the engine's
# results between polls) and back to back (--frame_ms 0). The peer is N md5sum
# processes at a time, each given a share of the files:
#   find DIR -type f -print0 | xargs -0 -n 1024 -P N md5sum      (tiny and mixed)
#   find DIR -type f -print0 | xargs -0 -n 1 -P N md5sum         (large: one file a process)
# On the large tree "-n 1024" would give all twenty files to one md5sum, which hashes
# them one after another on one CPU; "-n 1" hashes N files at once, as the driver's
# threads do, so it is the peer there; "-n 1024" follows it as a figure without a goal.
# Every side runs under taskset: on 5 CPUs (0-4, N = 5) and on 2 (0,1, N = 2). The runs
# alternate, the order turning each round, for ROUNDS rounds (default 5); the figures
# are the median and the minimum of each side, the ratio of the medians and the median
# of the rounds' ratios, the load average beside each, and the driver's peak resident
# memory. Goals: with its default pacing, a median of the rounds' ratios against the
# peer of at most 1.0 (the back-to-back figures have no goal); in either pacing, a peak
# of at most 64 MiB + 2 MiB a thread (hashing threads, reader and main thread). The
# script exits 1 when a goal is missed.
# Usage: bash bench/check_bench.sh [build folder, default build] [tree ...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
trees=${*:-tiny mixed large}
rounds=${ROUNDS:-5}
[ -x "$build/engine-driver" ] && [ -x "$build/product-gen" ] || bash scripts/build.sh "$build"
. bench/bench_servers.sh
bench_workspace check-bench

# A directory of every file under $1 (folders one level deep) with its MD5; the same
# pass brings the tree into the page cache.
write_directory() {
    python3 - "$1" "$2" <<'EOF'
import hashlib, os, sys
root, out = sys.argv[1], sys.argv[2]
lines = ["I", "1100 Version", "INSTALLER", "PRODUCT_KEY 101"]
for folder in sorted(os.listdir(root)):
    lines.append("DIR %s/" % folder)
    for name in sorted(os.listdir(os.path.join(root, folder))):
        h, size = hashlib.md5(), 0
        with open(os.path.join(root, folder, name), "rb") as f:
            while chunk := f.read(1 << 20):
                h.update(chunk)
                size += len(chunk)
        kb = size / 1024
        lines.append("FILE 0 0 0 0 0 0 %.3f %.3f %s %s" % (kb, kb, h.hexdigest(), name))
with open(out, "w") as f:
    f.write("\n".join(lines) + "\n")
EOF
}

make_tree() {
    local tree=$1 root=$work/$1
    case $tree in
    tiny)
        python3 - "$root" <<'EOF'
import os, sys
root = sys.argv[1]
for d in range(20):
    folder = os.path.join(root, "d%02d" % d)
    os.makedirs(folder)
    for f in range(1000):
        with open(os.path.join(folder, "f%04d.bin" % f), "wb") as out:
            out.write(os.urandom(1024))
EOF
        write_directory "$root" "$work/$tree.txt" ;;
    mixed)
        "$build/product-gen" --install "$root" --files 5200 --size $((1152 * 1024 * 1024)) --seed 7 \
            --directory "$work/$tree.txt" > /dev/null
        find "$root" -type f -print0 | xargs -0 cat > /dev/null ;;
    large)
        mkdir -p "$root/big" "$root/medium"
        for i in 0 1 2 3; do head -c $((256 << 20)) /dev/urandom > "$root/big/part$i.dat"; done
        for i in $(seq -w 0 15); do head -c $((16 << 20)) /dev/urandom > "$root/medium/piece$i.dat"; done
        write_directory "$root" "$work/$tree.txt" ;;
    *) echo "unknown tree: $tree (tiny, mixed or large)" >&2; exit 2 ;;
    esac
}

now() { date +%s.%N; }

# run_side TREE SIDE CPUS N: one run of a side; appends its seconds to $work/times.SIDE
# (and the driver's peak resident memory to $work/rss.SIDE).
run_side() {
    local tree=$1 side=$2 cpus=$3 n=$4 root=$work/$1 t0 t1 pacing=()
    case $side in
    driver|driver0)
        [ "$side" = driver0 ] && pacing=(--frame_ms 0)
        t0=$(now)
        taskset -c "$cpus" /usr/bin/time -f %M -o "$work/rss" "$build/engine-driver" check ${pacing[@]+"${pacing[@]}"} \
            --dest "$root" --directory "$work/$tree.txt" --log "$work/driver.log" > "$work/driver.out"
        t1=$(now)
        # The check must have found the whole tree intact.
        grep -q " 0 missing, .* 0 differing" "$work/driver.out" || { cat "$work/driver.out"; echo "check found damage" >&2; exit 1; }
        tail -n 1 "$work/rss" >> "$work/rss.$side" ;;
    md5sum|md5sum1)
        local per=1024
        [ "$side" = md5sum1 ] && per=1
        t0=$(now)
        (cd "$root" && taskset -c "$cpus" sh -c 'find . -type f -print0 | xargs -0 -n "$2" -P "$1" md5sum' sh "$n" "$per") \
            > "$work/md5sum.out"
        t1=$(now)
        [ "$(wc -l < "$work/md5sum.out")" -eq "$files" ] || { echo "md5sum missed files" >&2; exit 1; } ;;
    esac
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }' >> "$work/times.$side"
}

echo "load before: $(bench_load)"
for tree in $trees; do
    make_tree "$tree"
    files=$(find "$work/$tree" -type f | wc -l)
    echo "tree $tree: $files files, $(du -sb "$work/$tree" | cut -f1) bytes"
    # The peer with the goal first.
    peers=(md5sum)
    [ "$tree" = large ] && peers=(md5sum1 md5sum)
    for cpus in 0-4 0,1; do
        if [ "$cpus" = 0-4 ]; then n=5; else n=2; fi
        threads=$((n > 8 ? 8 : n))
        rm -f "$work"/times.* "$work"/rss.*
        load0=$(bench_load)
        for round in $(seq "$rounds"); do
            sides=(driver driver0 "${peers[@]}")
            [ $((round % 2)) = 0 ] && sides=("${peers[@]}" driver0 driver)
            for side in "${sides[@]}"; do run_side "$tree" "$side" "$cpus" "$n"; done
        done
        load1=$(bench_load)
        for ours in driver driver0; do
            label="engine-driver"
            [ "$ours" = driver0 ] && label="engine-driver --frame_ms 0"
            for peer in "${peers[@]}"; do
                plabel="md5sum -n 1024"
                [ "$peer" = md5sum1 ] && plabel="md5sum -n 1"
                goal=-
                [ "$ours" = driver ] && [ "$peer" = "${peers[0]}" ] && goal=1.0
                paste "$work/times.$ours" "$work/times.$peer" > "$work/pairs"
                echo "  $label against $plabel, N=$n:"
                paired_report "$work/pairs" "taskset -c $cpus" "ours" "peer" "$goal" "$load0" "$load1"
            done
        done
        sort -g "$work/rss.driver" "$work/rss.driver0" | tail -n 1 | awk -v th="$threads" '{
            cap = 64 + 2 * (th + 2)
            printf "  engine-driver peak resident memory %.1f MiB (goal: at most %d MiB: %s)\n", $1 / 1024, cap,
                $1 / 1024 <= cap ? "met" : "missed"
            exit ($1 / 1024 > cap) }' || bench_missed=1
    done
    rm -rf "${work:?}/$tree"
done
echo "load after: $(bench_load)"
exit "$bench_missed"
