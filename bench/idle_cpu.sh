#!/usr/bin/env bash
# CPU used by the installer while it sits still on a page, as a share of one core:
# the program on two cores (taskset -c 0,1) under Mesa's software renderer with two
# threads (llvmpipe, LP_NUM_THREADS=2), each run on a private Xvfb, in a fresh home.
# Pages:
#   welcome:   the network update's welcome page ("Kestrion 11 Web Updater"), the
#              program started on an installation folder (nothing is fetched);
#   menu:      the brand-new menu, the program started without a folder;
#   agreement: the demo's terms, reached from the menu by a script (--ui_script);
#   map:       the scenery page of a new installation, reached by a script through the
#              destination and the agreement, the product served from 127.0.0.1. The
#              page shows the destination disk's free space to 0.1 GB and draws again
#              when that figure changes; the destination is put on /dev/shm (when it
#              exists), whose free space the machine's other work leaves alone.
# Each page is measured RUNS times (default 3) over SECONDS (default 10) once the page
# has been still for two seconds; prints each run, the median, the spread, the median's
# ratio to the goal and PASS or FAIL, and how much of the median run's CPU the
# renderer's threads took (what drawn frames cost; near 0 when no frame drew). Goal: at most 3% of one core on every page; the
# script ends with 1 when a goal is missed.
# Usage: bash bench/idle_cpu.sh [build folder] [seconds] [page ...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-10}
shift 2 2>/dev/null || shift $#
pages=("$@")
[ ${#pages[@]} -gt 0 ] || pages=(welcome menu agreement map)
runs=${RUNS:-3}
goal=3
for p in "${pages[@]}"; do
    case $p in welcome|menu|agreement|map) ;; *) echo "usage: $0 [build folder] [seconds] [welcome|menu|agreement|map ...]" >&2; exit 2 ;; esac
done
program=$(cd "$build" && pwd)/kestrion-installer
[ -x "$program" ] || { echo "build $program first (bash scripts/build.sh)" >&2; exit 1; }
for tool in Xvfb taskset; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (bash scripts/deps.sh installs it)" >&2; exit 1; }
done
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY
. bench/bench_servers.sh
bench_workspace idle-cpu
shm_dirs=()
trap 'bench_cleanup; [ ${#shm_dirs[@]} -eq 0 ] || rm -rf "${shm_dirs[@]}"' EXIT
. bench/private_display.sh
start_private_display "$work"
export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=2

# The map's product: small, on three local servers (their list names all three).
if printf '%s\n' "${pages[@]}" | grep -qx map; then
    [ -x "$build/product-gen" ] && [ -x "$build/http-test-server" ] || { echo "build product-gen and http-test-server first" >&2; exit 1; }
    "$build/product-gen" --out "$work/srv" --files 40 --size $((4 * 1024 * 1024)) --seed 3 > /dev/null
    serve_three "$work/srv" idle
fi

# page_args PAGE HOME: the program's arguments for the page; writes its script into HOME.
page_args() {
    local page=$1 home=$2
    case $page in
        welcome)
            mkdir -p "$home/Kestrion 11"
            args=("$home/Kestrion 11/" --lookup_host=127.0.0.1:9) ;;
        menu)
            args=(--lookup_host=127.0.0.1:9) ;;
        agreement)
            printf '%s\n' I 1000 CLI_SCRIPT 'test "idle agreement"' \
                'wait text "What would you like to install?" 60' 'click "Install a Free Demo of Kestrion"' \
                'wait text "I agree to the terms of the EULA" 60' end > "$home/script.txt"
            args=(--ui_script=script.txt --telnet_port=0 --lookup_host=127.0.0.1:9) ;;
        map)
            local dest=$home/apps
            [ -d /dev/shm ] && [ -w /dev/shm ] && dest=$(mktemp -d /dev/shm/idle-cpu-XXXXXX) && shm_dirs+=("$dest")
            mkdir -p "$dest"
            printf '%s\n' I 1000 CLI_SCRIPT 'test "idle map"' \
                'wait text "What would you like to install?" 60' 'click "Install an Kestrion Product Purchase"' \
                'wait text "Pick Install Destination for" 120' "set_installer_destination \"$dest/\"" \
                'wait text "The installer will create the folder" 30' 'click Continue' \
                'wait text "I agree to the terms of the EULA" 30' 'check "I agree to the terms of the EULA"' \
                'press return' 'wait text "Click on the world map to select the scenery" 120' end > "$home/script.txt"
            args=(--ui_script=script.txt --telnet_port=0 "--lookup_host=127.0.0.1:${ports[0]}") ;;
    esac
}

# measure PAGE RUN: sets share to the share of one core.
measure() {
    local page=$1 run=$2 home=$work/$1-$2 ready
    mkdir -p "$home/.local/share" "$home/tmp" "$home/no-disc"
    page_args "$page" "$home"
    env -C "$home" -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME \
        HOME="$home" TMPDIR="$home/tmp" LANG=en_US.UTF-8 KESTRION_OPTICAL_ROOTS="$home/no-disc" \
        taskset -c 0,1 "$program" --log_path="$home/log.txt" "${args[@]}" \
        > "$home/out.txt" 2>&1 &
    app_pid=$!
    case $page in
        welcome) ready() { grep -q "Updater selected installation" "$home/log.txt" 2>/dev/null; } ;;
        menu) ready() { grep -q "Starting installer... opening wizard step" "$home/log.txt" 2>/dev/null; } ;;
        *) ready() { grep -q "^Executing: *end$" "$home/out.txt" 2>/dev/null; } ;;
    esac
    for _ in $(seq 1200); do ready && break; kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    if ! ready; then
        echo "the installer did not reach the $page page" >&2
        tail -n 20 "$home/log.txt" "$home/out.txt" >&2 || true
        exit 1
    fi
    sleep 2
    local hz t0 t1 s0 s1 r0 r1
    hz=$(getconf CLK_TCK)
    ticks() { awk '{print $14 + $15}' "/proc/$app_pid/stat"; }
    renderer() { cat /proc/"$app_pid"/task/*/stat 2>/dev/null | awk '$2 ~ /llvmpipe/ {s += $14 + $15} END {print s + 0}'; }
    t0=$(ticks); r0=$(renderer); s0=$(date +%s.%N)
    sleep "$seconds"
    t1=$(ticks); r1=$(renderer); s1=$(date +%s.%N)
    kill -TERM "$app_pid"
    wait "$app_pid" || true
    app_pid=
    share=$(awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s0="$s0" -v s1="$s1" 'BEGIN { printf "%.2f", 100 * (b - a) / hz / (s1 - s0) }')
    drawing=$(awk -v a="$r0" -v b="$r1" -v hz="$hz" -v s0="$s0" -v s1="$s1" 'BEGIN { printf "%.2f", 100 * (b - a) / hz / (s1 - s0) }')
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
missed=0
for page in "${pages[@]}"; do
    shares=()
    for run in $(seq "$runs"); do
        measure "$page" "$run"
        shares+=("$share $drawing")
    done
    printf '%s\n' "${shares[@]}" | sort -g | awk -v p="$page" -v g="$goal" -v s="$seconds" '
        { v[NR] = $1; d[NR] = $2 }
        END {
            m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            md = d[int((NR + 1) / 2)]
            runs = ""; for (i = 1; i <= NR; i++) runs = runs sprintf(" %.1f%%", v[i])
            verdict = m <= g ? "PASS" : "FAIL"
            printf "idle CPU (%s): median %.1f%% of one core over %d s (runs:%s; spread %.1f points; renderer threads %.1f%%); goal at most %d%%: ratio %.2f %s\n",
                p, m, s, runs, v[NR] - v[1], md, g, m / g, verdict
            exit m > g ? 1 : 0
        }' || missed=1
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$missed"
