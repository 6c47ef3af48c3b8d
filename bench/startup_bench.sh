#!/usr/bin/env bash
# Start-up cost: `kestrion-installer --version` and `engine-driver --help` against
# `md5sum --version`, 50 runs each, the three commands alternated in three rounds;
# prints the best round's milliseconds a run of each and the ratios to md5sum
# (goal: at most 2), and which shared libraries each program loads. Exits 1 when a
# goal is missed.
# Usage: bash bench/startup_bench.sh [build folder, default build] [runs, default 50]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-50}
[ -x "$build/engine-driver" ] && [ -x "$build/kestrion-installer" ] || bash scripts/build.sh "$build"

# The programs must answer as expected before they are timed.
"$build/kestrion-installer" --version > /dev/null
if "$build/engine-driver" --help 2> /dev/null; then :; elif [ $? -ne 2 ]; then
    echo "engine-driver --help did not print its usage" >&2
    exit 1
fi

# ms_per_run COMMAND...: wall time of $runs runs, in milliseconds a run.
ms_per_run() {
    local t0 t1
    t0=$(date +%s%N)
    for ((i = 0; i < runs; ++i)); do "$@" > /dev/null 2>&1 || true; done
    t1=$(date +%s%N)
    awk -v a="$t0" -v b="$t1" -v n="$runs" 'BEGIN { printf "%.3f", (b - a) / 1e6 / n }'
}
min() { awk -v a="$1" -v b="${2:-1e9}" 'BEGIN { print (a < b ? a : b) }'; }

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
best_md5="" best_inst="" best_drv=""
for round in 1 2 3; do
    best_md5=$(min "$(ms_per_run md5sum --version)" "$best_md5")
    best_inst=$(min "$(ms_per_run "$build/kestrion-installer" --version)" "$best_inst")
    best_drv=$(min "$(ms_per_run "$build/engine-driver" --help)" "$best_drv")
done
missed=0
awk -v m="$best_md5" -v i="$best_inst" -v d="$best_drv" -v n="$runs" 'BEGIN {
    printf "md5sum --version:             %.3f ms a run (best of 3 x %d)\n", m, n
    printf "kestrion-installer --version: %.3f ms a run, ratio %.2f (goal <= 2: %s)\n", i, i / m, i / m <= 2 ? "met" : "missed"
    printf "engine-driver --help:         %.3f ms a run, ratio %.2f (goal <= 2: %s)\n", d, d / m, d / m <= 2 ? "met" : "missed"
    exit (i / m > 2 || d / m > 2)
}' || missed=1
for p in kestrion-installer engine-driver; do
    if ldd "$build/$p" | grep -q 'libLLVM'; then
        echo "$p loads libLLVM: $(ldd "$build/$p" | grep libLLVM | awk '{ print $1 }')"
    else
        echo "$p: no libLLVM loaded"
    fi
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$missed"
