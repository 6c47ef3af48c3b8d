#!/usr/bin/env bash
# The installer's own screens against engine-driver on the same data, alternated over
# ROUNDS rounds (default 5), the order turning each round; the figures are the median
# and minimum of each side, the ratio of the medians and the median of the rounds'
# ratios, with the load average. Each goal is a share over the driver's time. The
# wizard drains the engine once a frame (about 30 a second), so no wizard can be faster
# than a frame-bound floor; the floor is printed beside the goal, in seconds and as a
# ratio to the driver's median, and is not part of it: a goal below its floor is
# missed.
#
#   install: a fresh install of the base files of the install benchmark's product
#            (2,100 files, about 1.1 GiB, three local HTTP servers) through the wizard,
#            "kestrion-installer EMPTY/" keyed by xdotool, against
#            "engine-driver install --tiles installed"; compared by their "DL Time"
#            statistics lines. Goal: at most 1.15 x the driver's time. Floor: 32 results
#            a frame, files / 960 s.
#   check:   the check of a complete 6,000-file installation through the wizard (from
#            its log's step lines) against "engine-driver check" (its "checked ... in X s"
#            line). Goal: at most 1.15 x the driver's time. Floor: files / 3,800 s.
#
# Both sides run under taskset -c 0-4, on a private Xvfb (llvmpipe). Every result is
# verified: the installs are checked against the generator's manifest, the checks must
# find the installation intact. The script exits 1 when a goal is missed.
# Usage: bash bench/wizard_bench.sh [build folder, default build] [install|check|both, default both]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
which=${2:-both}
case $which in install|check|both) ;; *) echo "usage: $0 [build folder] [install|check|both]" >&2; exit 2 ;; esac
program=$build/kestrion-installer
[ -x "$program" ] && [ -x "$build/engine-driver" ] && [ -x "$build/product-gen" ] && [ -x "$build/http-test-server" ] \
    || bash scripts/build.sh "$build"
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (bash scripts/deps.sh installs it)" >&2; exit 1; }
done
. bench/bench_servers.sh
bench_workspace wizard-bench
# A display of its own, so that nothing else takes the keys.
. bench/private_display.sh
start_private_display "$work" 1280x1024x24
# Both sides on the same five CPUs; the servers stand for remote hosts and are not confined.
pin=(taskset -c 0-4)

# The installer on FOLDER as a fresh user; its log and output under $work/NAME.
start_installer() {
    local name=$1 folder=$2 lookup=$3
    local home=$work/$name-home
    mkdir -p "$home/.local/share" "$home/tmp"
    env -u LANGUAGE -u LC_ALL -u LC_MESSAGES HOME="$home" TMPDIR="$home/tmp" LANG=en_US.UTF-8 \
        "${pin[@]}" "$program" --log_path="$work/$name.log" --lookup_host="$lookup" "$folder" \
        > "$work/$name.out" 2> "$work/$name.err" &
    app_pid=$!
    window=
    for _ in $(seq 600); do
        window=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | tail -n1 || true)
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "the installer's window did not appear" >&2; cat "$work/$name.log" >&2; exit 1; }
}

# Waits (up to an hour: the bound only ends a hang) until the log holds the text.
wait_log() {
    local log=$1 text=$2
    for _ in $(seq 36000); do
        grep -qF -- "$text" "$log" 2>/dev/null && return 0
        kill -0 "$app_pid" 2>/dev/null || { echo "the installer ended before: $text" >&2; cat "$log" >&2; exit 1; }
        sleep 0.1
    done
    echo "timed out waiting for: $text" >&2
    exit 1
}

press_return() {
    sleep 0.3  # the page of the step just entered is drawn once
    xdotool windowfocus --sync "$window"
    xdotool key --clearmodifiers Return
}

finish_installer() {
    press_return  # Next on the finished page quits
    wait "$app_pid" || { echo "the installer exited with $?" >&2; exit 1; }
    app_pid=
}

entered() { printf '" to "%s"' "$1"; }

# Seconds (of the program's running clock, "H:MM:SS.sss" at the start of the line) of
# the first log line holding the text.
log_time() {
    grep -F -- "$2" "$1" | head -n1 | awk '{ split($1, t, ":"); printf "%.3f", t[1] * 3600 + t[2] * 60 + t[3] }'
}

rounds=${ROUNDS:-5}

# ------------------------------------------------------------------ install
if [ "$which" != check ]; then
    gen_install_product "$work/srv"
    serve_three "$work/srv" install
    release=kestrion11_final
    # The base files of the release: what both must write, with their MD5.
    release_md5 "$work/srv/manifest.txt" "$release" base > "$work/base.md5"
    echo "install: $(wc -l < "$work/base.md5") base files of $release from three local servers"
    find "$work/srv" -type f -print0 | xargs -0 cat > /dev/null

    driver_side() {
        rm -rf "$work/driver-inst" "$work/driver-install-home"
        driver_install driver-install "$work/driver-inst" "$work/base.md5" --tiles installed
        rm -rf "$work/driver-inst"
        sync
    }
    wizard_side() {
        rm -rf "$work/EMPTY" "$work/wizard-install-home"
        mkdir -p "$work/EMPTY"
        start_installer wizard-install "$work/EMPTY/" "127.0.0.1:${ports[0]}"
        wait_log "$work/wizard-install.log" "Updater selected installation"
        press_return
        wait_log "$work/wizard-install.log" "$(entered "Check Disk Space")"
        press_return
        wait_log "$work/wizard-install.log" "$(entered "Finish")"
        finish_installer
        grep -q '^Complete: yes' "$work/wizard-install.out" || { cat "$work/wizard-install.out"; echo "the wizard's install did not complete" >&2; exit 1; }
        check_install "the wizard" "$work/EMPTY" "$work/base.md5"
        rm -rf "$work/EMPTY"
        sync
    }
    record_round() {
        files=$(sed -n 's/^Files: //p' "$work/wizard-install.out")
        [ "$files" = "$(sed -n 's/^Files: //p' "$work/driver-install.out")" ] || { echo "the two installs wrote different counts" >&2; exit 1; }
        printf '%s\t%s\n' "$(sed -n 's/^DL Time: //p' "$work/wizard-install.out")" \
            "$(sed -n 's/^DL Time: //p' "$work/driver-install.out")" >> "$work/pairs"
    }
    rm -f "$work/pairs"
    load0=$(bench_load)
    alternate "$rounds" wizard_side driver_side record_round
    load1=$(bench_load)
    d=$(cut -f2 "$work/pairs" | median_min)
    floor=$(frame_floor "$files" 960 "${d% *}")
    echo "install ($files files, DL Time): goal at most 1.15 x the driver's time; beside it the floor of 32 results" \
        "a frame, $files / 960 s = ${floor% *} s, ratio ${floor#* }"
    paired_report "$work/pairs" "taskset -c 0-4" "wizard" "engine-driver" 1.15 "$load0" "$load1"
    rm -rf "$work/srv"
fi

# ------------------------------------------------------------------ check
if [ "$which" != install ]; then
    size=$((600 * 1024 * 1024))
    "$build/product-gen" --out "$work/csrv" --files 5140 --size "$size" --seed 7 > /dev/null
    "$build/product-gen" --install "$work/inst" --files 5140 --size "$size" --seed 7 > /dev/null
    serve_three "$work/csrv" check
    files=$(find "$work/inst" -type f | wc -l)
    echo "check: an installation of $files files, $(du -sh "$work/inst" | cut -f1)"
    find "$work/inst" -type f -print0 | xargs -0 cat > /dev/null

    driver_side() {
        "${pin[@]}" "$build/engine-driver" check --dest "$work/inst" --lookup_host "127.0.0.1:${ports[0]}" \
            --log "$work/driver-check.log" > "$work/driver-check.out"
        grep -q " 0 missing, .* 0 differing" "$work/driver-check.out" || { cat "$work/driver-check.out"; echo "the driver's check found damage" >&2; exit 1; }
    }
    wizard_side() {
        rm -rf "$work/wizard-check-home"
        start_installer wizard-check "$work/inst/" "127.0.0.1:${ports[0]}"
        wait_log "$work/wizard-check.log" "Updater selected installation"
        press_return
        # The check goes on by itself to the next page; the run ends there (the quit key).
        wait_log "$work/wizard-check.log" 'Advancing from wizard step "Scan Existing Files"'
        xdotool windowfocus --sync "$window"
        xdotool key --clearmodifiers alt+F4
        wait "$app_pid" || { echo "the installer exited with $?" >&2; exit 1; }
        app_pid=
    }
    record_round() {
        t0=$(log_time "$work/wizard-check.log" "$(entered "Scan Existing Files")")
        t1=$(log_time "$work/wizard-check.log" 'Advancing from wizard step "Scan Existing Files"')
        printf '%s\t%s\n' "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')" \
            "$(sed -n 's/^checked .* in \([0-9.]*\) s.*/\1/p' "$work/driver-check.out")" >> "$work/pairs"
    }
    rm -f "$work/pairs"
    load0=$(bench_load)
    alternate "$rounds" wizard_side driver_side record_round
    load1=$(bench_load)
    checked=$(sed -n 's/^checked \([0-9]*\) files.*/\1/p' "$work/driver-check.out")
    d=$(cut -f2 "$work/pairs" | median_min)
    floor=$(frame_floor "$checked" 3800 "${d% *}")
    echo "check ($checked files): goal at most 1.15 x the driver's time; beside it the frame-bound floor," \
        "$checked / 3800 s = ${floor% *} s, ratio ${floor#* }"
    paired_report "$work/pairs" "taskset -c 0-4" "wizard" "engine-driver" 1.15 "$load0" "$load1"
fi
exit "$bench_missed"
