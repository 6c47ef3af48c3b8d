#!/usr/bin/env bash
# Runs every test program of a build whole, once, each in one process with its tests
# in a shuffled order, so that state one test leaves for the next fails here (ctest
# starts one process a test and never shows it). The seed is printed; the same seed
# gives the same order again:
#   KESTRION_SHUFFLE_SEED=N bash scripts/whole_tests.sh [build folder]
# The programs run in a temporary folder of their own, which must be empty after
# them: every test removes what it made.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
echo "== every test program whole, in a shuffled order"
seed=${KESTRION_SHUFFLE_SEED:-$(( $(od -An -N4 -tu4 /dev/urandom) % 99999 + 1 ))}
echo "shuffle seed $seed (KESTRION_SHUFFLE_SEED=$seed repeats this order)"
out="$build/whole"
rm -rf "$out"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 1777 "$tmp"  # as /tmp: tests that give up root's rights make folders here too
# e2e_runs holds the scripted runs, which scripts/e2e.sh starts one a process. The
# end-to-end program, the longest, starts first; the others share what is left.
programs=$(find "$build/tests" -maxdepth 1 -type f -name '*_tests' -perm -u+x | sort | sed '/\/e2e_tests$/!d'
           find "$build/tests" -maxdepth 1 -type f -name '*_tests' -perm -u+x | sort | sed '/\/e2e_tests$/d')
start=$(date +%s)
# The bound only ends a hang (ctest's is 10 minutes a test).
printf '%s\n' $programs | TMPDIR="$tmp" xargs -P "$(nproc)" -I{} sh -c '
  name=$(basename "$1")
  t0=$(date +%s)
  if timeout -k 10 3600 "$1" --gtest_shuffle --gtest_random_seed="$2" >"$3/$name.txt" 2>&1; then
    echo "PASS $name ($(( $(date +%s) - t0 )) s)"
  else
    echo "FAIL $name ($(( $(date +%s) - t0 )) s)"; touch "$3/$name.failed"
  fi' _ {} "$seed" "$out"
status=0
for f in "$out"/*.failed; do
  [ -e "$f" ] || continue
  name=$(basename "$f" .failed)
  echo "---- $name, seed $seed: the failures and the tests that ran before them"
  grep -E '^\[ *(RUN|FAILED) ' "$out/$name.txt" | grep -B5 FAILED | tail -n 60
  # What each failure said, so that a run whose folder is gone still tells why.
  echo "---- $name: the failures' messages"
  awk '/: Failure$/ {on = 1} on && /^\[ *(FAILED|OK|RUN) / {on = 0} on' "$out/$name.txt" | head -n 200
  echo "(all of it: $out/$name.txt)"
  status=1
done
left=$(ls -A "$tmp")
if [ -n "$left" ]; then
  echo "whole_tests.sh: the tests left these in their temporary folder:"
  printf '  %s\n' $left
  status=1
fi
echo "whole programs: $([ $status = 0 ] && echo passed || echo failed) ($(( $(date +%s) - start )) s, seed $seed)"
exit $status
