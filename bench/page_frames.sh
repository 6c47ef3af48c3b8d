#!/usr/bin/env bash
# The frame work of the installer's heaviest pages under Mesa's software renderer
# (llvmpipe with two threads) on two cores (taskset -c 0,1), each on a private Xvfb:
#   map:       the scenery page while a replayed drag crosses the whole world map
#              (build/bench/scenery_picker_bench);
#   agreement: the agreement page while its terms are scrolled by the thumb, top to
#              bottom, and back by the wheel (build/bench/agreement_page_bench).
# Prints each page's figures and whether its goal is met: on the map a mean frame
# work of at most 40% and a 95th percentile of at most 100% of the 33 ms frame, on
# the agreement page a mean of at most 50%. Writes each page's screenshot into the screenshot
# folder (default: the build's bench folder) as page_frames_map.png and
# page_frames_agreement.png.
# Usage: bash bench/page_frames.sh [build folder] [screenshot folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shots=${2:-$build/bench}
for b in scenery_picker_bench agreement_page_bench; do
    [ -x "$build/bench/$b" ] || { echo "build $build/bench/$b first (bash scripts/build.sh)" >&2; exit 1; }
done
for tool in Xvfb taskset; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (bash scripts/deps.sh installs it)" >&2; exit 1; }
done
mkdir -p "$shots"
. bench/bench_servers.sh
bench_workspace page-frames
. bench/private_display.sh
start_private_display "$work"
export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=2

missed=0
run() {
    local page=$1 program=$2
    echo "== $page page ($program, taskset -c 0,1, LP_NUM_THREADS=2)"
    taskset -c 0,1 "$build/bench/$program" --shot "$shots/page_frames_$page.png" > "$work/$page.txt" 2>&1 || true
    # The figures, without the harness's own lines.
    sed -n '/^frames seen by the driver/,$p' "$work/$page.txt" | sed 's/Executing: .*//' | grep -v '^$' || true
    if grep -q '^goal: .* of the frame: met$' "$work/$page.txt" \
        && ! grep -q ': NO' "$work/$page.txt"; then
        echo "$page page: goal met"
    else
        echo "$page page: goal missed"
        missed=1
    fi
}
run map scenery_picker_bench
run agreement agreement_page_bench
exit "$missed"
