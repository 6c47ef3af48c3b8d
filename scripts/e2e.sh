#!/usr/bin/env bash
# Runs the scripted end-to-end runs of the real program, each alone with its own
# display, home, servers and time limit; one line a run, then "N passed, N failed".
#   bash scripts/e2e.sh [build folder] [run name filter]
#   bash scripts/e2e.sh --update-goldens [build folder]   (rewrites tests/e2e/goldens/)
set -uo pipefail
cd "$(dirname "$0")/.."
update=0
if [ "${1:-}" = "--update-goldens" ]; then update=1; shift; fi
build=${1:-build}
filter=${2:-}
limit=${KESTRION_E2E_RUN_SECONDS:-600}
bin="$build/tests/e2e_runs"
[ -x "$bin" ] || { echo "e2e.sh: $bin is missing: build it first (cmake --build $build --target e2e_runs)" >&2; exit 1; }
mkdir -p "$build/e2e"
runs=$("$bin" --gtest_list_tests --gtest_filter='Runs.*' | sed -n 's/^  \([^ #]*\).*/\1/p')
passed=0 failed=0 skipped=0 start=$(date +%s)
for run in $runs; do
  case "$run" in *"$filter"*) ;; *) continue ;; esac
  name=${run#r}
  out="$build/e2e/$name.txt"
  t0=$(date +%s)
  # The program's own bounds end a hang first; timeout is the run's last word.
  KESTRION_E2E_UPDATE_GOLDENS=$update KESTRION_E2E_RUN_SECONDS=$limit \
    timeout -k 10 $((limit + 120)) "$bin" --gtest_filter="Runs.$run" >"$out" 2>&1
  status=$?
  t=$(( $(date +%s) - t0 ))
  if [ $status = 0 ] && grep -q '^\[  SKIPPED \] 1 test' "$out"; then
    # A run this machine cannot make (no root for a mount, say) says so and why.
    skipped=$((skipped + 1)); echo "SKIP $name: $(grep -m1 -B1 '^\[  SKIPPED \]' "$out" | head -1 | head -c 200)"
  elif [ $status = 0 ] && grep -q '^\[  PASSED  \] 1 test' "$out"; then
    passed=$((passed + 1)); echo "PASS $name (${t} s)"
  else
    failed=$((failed + 1))
    # The first failed check: its place and the lines that say what it expected.
    why=$( [ $status = 124 ] && echo "time limit" || grep -m1 -A3 -E 'Failure$|SKIPPED' "$out" | tr '\n' ' ' | head -c 300)
    echo "FAIL $name (${t} s): ${why:-exit $status}; see $out and $build/e2e/$name/"
  fi
done
echo "$passed passed, $failed failed$( [ $skipped = 0 ] || echo ", $skipped skipped") ($(( $(date +%s) - start )) s)"
[ $failed = 0 ] && [ $passed -gt 0 ]
