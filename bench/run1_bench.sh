#!/usr/bin/env bash
# End-to-end run 1 (tests/e2e/runs/01_network_install.txt: a new installation from the
# network with every scenery region chosen) on the install benchmark's product instead
# of the runs' small one: 2,503 files in 2,238 downloads, 1.1 GiB, from three
# local HTTP servers. Against "engine-driver install" (every tile) of the same product,
# compared by their "DL Time" statistics lines. The two alternate, the order turning
# each round, for ROUNDS rounds (default 5); the figures are the median and minimum of
# each side, the ratio of the medians and the median of the rounds' ratios, with the
# load average. Goal: at most 1.15 x the driver's time. The wizard takes at most 32 of
# the engine's results a frame, about 30 frames a second, so it can be no faster than
# results / 960 s (results: the "Chunks" line); that floor is printed beside the goal,
# as a ratio to the driver's median too, and is not part of it. The script exits 1
# when the goal is missed.
#
# The program runs the whole script, "Run Kestrion Now" at its end included (it starts
# the product's stub program), as the end-to-end runner starts it: --ui_script,
# --telnet_port=0, a fresh home with a stub xdg-open first on PATH, no optical drive,
# on a private Xvfb (llvmpipe). Both sides run under taskset -c 0,1; the servers stand
# for remote hosts and are not confined. No install goes uncounted: the served files
# are read into the page cache and the generated ones written out before the first,
# and each install is removed and synced before the next. Every install is checked
# against the generator's manifest.
# Usage: bash bench/run1_bench.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -x "$build/kestrion-installer" ] && [ -x "$build/engine-driver" ] && [ -x "$build/product-gen" ] && [ -x "$build/http-test-server" ] \
    || bash scripts/build.sh "$build"
# Absolute: the program starts in a working folder of its own.
program=$(cd "$build" && pwd)/kestrion-installer
for tool in Xvfb taskset md5sum; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (bash scripts/deps.sh installs it)" >&2; exit 1; }
done
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY
. bench/bench_servers.sh
bench_workspace run1-bench
. bench/private_display.sh
start_private_display "$work" 1280x1024x24
pin=(taskset -c 0,1)
release=kestrion11_final

gen_install_product "$work/srv"
serve_three "$work/srv" run1
release_md5 "$work/srv/manifest.txt" "$release" > "$work/release.md5"
find "$work/srv" -type f -print0 | xargs -0 cat > /dev/null
sync
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

dl_time() { sed -n 's/^DL Time: //p' "$1"; }
rounds=${ROUNDS:-5}
script=$(cat tests/e2e/runs/01_network_install.txt)

# Run 1 as the runner makes it: the script with its destination filled in, run from a
# working folder of its own (its pictures land there), in a home of its own; its
# output in $work/gui.out.
program_run() {
    local home=$work/gui-home
    rm -rf "$home" "$work/gui"
    mkdir -p "$home/.local/share" "$home/bin" "$home/tmp" "$home/no-disc" "$home/apps" "$work/gui"
    printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s/xdg-open.txt"\n' "$home" > "$home/bin/xdg-open"
    chmod 755 "$home/bin/xdg-open"
    local place=$home/apps/
    printf '%s\n' "${script//@PLACE@/"$place"}" > "$work/gui/run.txt"
    env -C "$work/gui" -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME \
        -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER HOME="$home" PATH="$home/bin:$PATH" TMPDIR="$home/tmp" LANG=en_US.UTF-8 \
        KESTRION_OPTICAL_ROOTS="$home/no-disc" "${pin[@]}" "$program" --log_path="$work/gui.log" --ui_script=run.txt \
        --telnet_port=0 --lookup_host="127.0.0.1:${ports[0]}" > "$work/gui.out" 2> "$work/gui.err" &
    app_pid=$!
    # The script's own waits bound every step (its install at 600 s); this bound only ends a hang.
    for _ in $(seq 9000); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    local status=0
    wait "$app_pid" || status=$?
    app_pid=
    if [ "$status" != 0 ] || grep -q "Test failed" "$work/gui.out" || ! grep -q "^Executing: *end$" "$work/gui.out"; then
        grep "Test failed" "$work/gui.out" >&2 || true
        tail -n 20 "$work/gui.log" >&2
        echo "run 1's script did not run through (exit $status)" >&2
        exit 1
    fi
    grep -q '^Complete: yes' "$work/gui.out" || { cat "$work/gui.out" >&2; echo "the program's install did not complete" >&2; exit 1; }
    check_install "the program" "$place/Kestrion 11" "$work/release.md5"
    rm -rf "$place/Kestrion 11"
    sync
}

driver_run() {
    rm -rf "$work/driver" "$work/driver-home"
    driver_install driver "$work/driver" "$work/release.md5"
    rm -rf "$work/driver"
    sync
}

record_round() {
    for what in Files Chunks; do
        [ "$(sed -n "s/^$what: //p" "$work/gui.out")" = "$(sed -n "s/^$what: //p" "$work/driver.out")" ] \
            || { echo "the two installs differ in their $what line" >&2; exit 1; }
    done
    printf '%s\t%s\n' "$(dl_time "$work/gui.out")" "$(dl_time "$work/driver.out")" >> "$work/pairs"
}

rm -f "$work/pairs"
load0=$(bench_load)
alternate "$rounds" program_run driver_run record_round
load1=$(bench_load)

files=$(sed -n 's/^Files: //p' "$work/gui.out")
chunks=$(sed -n 's/^Chunks: //p' "$work/gui.out")
driver_median=$(cut -f2 "$work/pairs" | median_min)
floor=$(frame_floor "$chunks" 960 "${driver_median% *}")
echo "run 1: $files files in $chunks results (downloads), every one checked against the manifest; DL Time lines"
echo "  goal: at most 1.15 x the driver's time; beside it the floor of 32 results a frame," \
    "$chunks / 960 s = ${floor% *} s, ratio ${floor#* }"
paired_report "$work/pairs" "taskset -c 0,1" "program, run 1 script" "engine-driver install" 1.15 "$load0" "$load1"
exit "$bench_missed"
