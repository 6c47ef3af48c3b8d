#!/usr/bin/env bash
# The installed-file check ("engine-driver check") against
#   find DIR -type f -print0 | xargs -0 -n 1024 -P N md5sum
# on three trees in the page cache:
#   tiny  - 20,000 files of 1 KiB in 20 folders;
#   mixed - the generated complete installation (about 6,000 files, 1.2 GB);
#   large - 4 files of 256 MiB and 16 of 16 MiB.
# Each tree is run on all cores (N = nproc) and under `taskset -c 0,1` (N = 2, the
# engine under the same mask). Prints the best of three alternated runs of each side,
# their ratio (goal: at most 1.0) and the driver's peak resident memory against
# 64 MiB + 2 MiB a thread (hashing threads, reader and main thread).
# Usage: bash bench/check_bench.sh [build folder, default build] [tree ...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
trees=${*:-tiny mixed large}
[ -x "$build/engine-driver" ] && [ -x "$build/product-gen" ] || bash scripts/build.sh "$build"
work=$(mktemp -d "${TMPDIR:-/tmp}/check-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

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
min() { awk -v a="$1" -v b="${2:-1e9}" 'BEGIN { print (a < b ? a : b) }'; }

# bench_one TREE LABEL CPU-LIST(empty: all)
bench_one() {
    local tree=$1 label=$2 cpus=$3 root=$work/$1 pin=() n
    [ -n "$cpus" ] && pin=(taskset -c "$cpus")
    n=$("${pin[@]}" nproc)
    local threads=$((n < 1 ? 1 : (n > 8 ? 8 : n)))
    local best_d="" best_m="" best_rss="" t0 t1 t2 d m rss
    for run in 1 2 3; do
        t0=$(now)
        "${pin[@]}" /usr/bin/time -f %M -o "$work/rss" "$build/engine-driver" check --frame_ms 0 --dest "$root" \
            --directory "$work/$tree.txt" --log "$work/driver.log" > "$work/driver.out"
        t1=$(now)
        (cd "$root" && "${pin[@]}" sh -c 'find . -type f -print0 | xargs -0 -n 1024 -P "$1" md5sum' sh "$n") \
            > "$work/md5sum.out"
        t2=$(now)
        d=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
        m=$(awk -v a="$t1" -v b="$t2" 'BEGIN { printf "%.6f", b - a }')
        rss=$(tail -n 1 "$work/rss")
        best_d=$(min "$d" "$best_d")
        best_m=$(min "$m" "$best_m")
        best_rss=$(awk -v a="$rss" -v b="${best_rss:-0}" 'BEGIN { print (a > b ? a : b) }')
    done
    # Both must have seen the whole tree, and the check must have found it intact.
    local files
    files=$(find "$root" -type f | wc -l)
    grep -q " 0 missing, .* 0 differing" "$work/driver.out" || { cat "$work/driver.out"; echo "check found damage" >&2; exit 1; }
    [ "$(wc -l < "$work/md5sum.out")" -eq "$files" ] || { echo "md5sum missed files" >&2; exit 1; }
    awk -v t="$tree" -v l="$label" -v n="$n" -v d="$best_d" -v m="$best_m" -v r="$best_rss" -v th="$threads" 'BEGIN {
        cap = 64 + 2 * (th + 2)
        printf "%-5s %-9s N=%d  engine-driver %7.3f s  md5sum %7.3f s  ratio %.3f (goal <= 1.0)  peak RSS %.1f MiB (cap %d MiB)\n",
            t, l, n, d, m, d / m, r / 1024, cap
    }'
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for tree in $trees; do
    make_tree "$tree"
    echo "tree $tree: $(find "$work/$tree" -type f | wc -l) files, $(du -sb "$work/$tree" | cut -f1) bytes"
    bench_one "$tree" "all cores" ""
    bench_one "$tree" "2 cores" "0,1"
    rm -rf "${work:?}/$tree"
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
