#!/usr/bin/env bash
# CPU used by the idle installer over 10 s, as a share of one core. Starts Xvfb
# when DISPLAY is unset. Goal: at most 5%.
# With "welcome" the program is started on an installation folder and sits on the
# network update's welcome page ("Kestrion 11 Web Updater"), drawing its whole page
# every frame. Goal: at most 20% under llvmpipe.
# Usage: bash bench/idle_cpu.sh [build folder] [seconds] [welcome]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-10}
page=${3:-}
case $page in ""|welcome) ;; *) echo "usage: $0 [build folder] [seconds] [welcome]" >&2; exit 2 ;; esac
program=$build/kestrion-installer
[ -x "$program" ] || { echo "build $program first (bash scripts/build.sh)" >&2; exit 1; }
work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  display=:$((200 + RANDOM % 100))
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=$display
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
fi
# A known language: without one the program waits on its language chooser.
args=()
ready="Starting application."
goal=5
if [ "$page" = welcome ]; then
  # Nothing is fetched before the user goes on, so the lookup host is never asked.
  mkdir -p "$work/Kestrion 11"
  args=("$work/Kestrion 11/" --lookup_host=127.0.0.1:9)
  ready="Updater selected installation"
  goal=20
fi
HOME=$work LANG=en_US.UTF-8 "$program" --log_path="$work/log.txt" "${args[@]}" >/dev/null 2>&1 &
app_pid=$!
for _ in $(seq 100); do grep -q "$ready" "$work/log.txt" 2>/dev/null && break; sleep 0.1; done
grep -q "$ready" "$work/log.txt" || { echo "the installer did not reach: $ready" >&2; cat "$work/log.txt" >&2; exit 1; }
sleep 1
ticks() { awk '{print $14 + $15}' "/proc/$app_pid/stat"; }
hz=$(getconf CLK_TCK)
t0=$(ticks); s0=$(date +%s.%N)
sleep "$seconds"
t1=$(ticks); s1=$(date +%s.%N)
kill -TERM "$app_pid"
wait "$app_pid" || true
app_pid=
frames=$(grep -o 'Run loop ended after [0-9]* frames' "$work/log.txt" | grep -o '[0-9]*' || echo "?")
awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s0="$s0" -v s1="$s1" -v f="$frames" -v g="$goal" -v p="${page:-idle}" 'BEGIN {
  wall = s1 - s0; cpu = (b - a) / hz; share = 100 * cpu / wall
  printf "idle CPU (%s): %.1f%% of one core over %.1f s (%d frames in the whole run); goal at most %d%%: %s\n",
    p, share, wall, f, g, (share <= g ? "PASS" : "FAIL") }'
