#!/usr/bin/env bash
# Builds the fuzz targets into build-fuzz/ (clang, libFuzzer, AddressSanitizer,
# UBSan), runs each briefly on a copy of its seed corpus (fuzz/corpus/NAME/, with
# the words of fuzz/dict/NAME.dict), then
# runs every reproducer under fuzz/regressions/NAME/ once. Exits non-zero when a
# target crashed, leaked, ran out of memory or time.
#
#   bash scripts/fuzz.sh                    # every target
#   bash scripts/fuzz.sh unzip_memory ...   # only these (NAME or fuzz_NAME)
#   FUZZ_SECONDS=60 bash scripts/fuzz.sh pref_file   # a longer run
#
# Inputs that crash are kept under build-fuzz/findings/NAME/. Lines of
# fuzz/known_open.txt name faults not fixed yet: a reproducer path
# (regressions/NAME/FILE) still runs but its failure is not counted (one that
# passes is named, to be taken off the list), and "target NAME" reports a crash
# of that target's fuzzing run without failing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${KESTRION_FUZZ_BUILD:-build-fuzz}
seconds=${FUZZ_SECONDS:-4}
limits=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024)

cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKESTRION_FUZZ=ON -DKESTRION_TESTS=OFF -DKESTRION_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_targets

names=()
if [ $# -gt 0 ]; then
  for a in "$@"; do names+=("${a#fuzz_}"); done
else
  for src in fuzz/fuzz_*.cpp; do
    n=$(basename "$src" .cpp)
    [ "$n" = fuzz_support ] && continue
    names+=("${n#fuzz_}")
  done
fi

known=()
if [ -f fuzz/known_open.txt ]; then
  while IFS= read -r line; do
    line=${line%%#*}
    line=$(printf '%s' "$line" | sed -E 's/^[[:space:]]+//; s/[[:space:]]+$//; s/[[:space:]]+/ /g')
    [ -n "$line" ] && known+=("$line")
  done <fuzz/known_open.txt
fi
is_known() {
  local k
  for k in "${known[@]+"${known[@]}"}"; do [ "$k" = "$1" ] && return 0; done
  return 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A target that crashes leaves its working folder behind: keep them all in here.
mkdir -p "$work/tmp"
export TMPDIR=$work/tmp
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

passed=0
failed=0
failures=()
for n in "${names[@]}"; do
  exe=$build/fuzz/fuzz_$n
  if [ ! -x "$exe" ]; then
    echo "fuzz: no target named $n" >&2
    failed=$((failed + 1))
    failures+=("$n (no such target)")
    continue
  fi
  mkdir -p "$work/$n/corpus" "$work/$n/out"
  [ -d "fuzz/corpus/$n" ] && cp -r "fuzz/corpus/$n/." "$work/$n/corpus/"
  log=$work/$n/fuzz.log
  ok=1
  dict=()
  [ -f "fuzz/dict/$n.dict" ] && dict=(-dict="fuzz/dict/$n.dict")
  # Standard output is closed: the code under test prints progress lines there.
  if "$exe" -max_total_time="$seconds" "${limits[@]}" "${dict[@]+"${dict[@]}"}" -close_fd_mask=1 -print_final_stats=1 \
      -artifact_prefix="$work/$n/out/" "$work/$n/corpus" >"$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
    echo "fuzz $n: $runs runs, no fault"
  else
    mkdir -p "$build/findings/$n"
    cp "$work/$n/out/"* "$build/findings/$n/" 2>/dev/null || true
    if is_known "target $n"; then
      echo "fuzz $n: found a fault, KNOWN OPEN (fuzz/known_open.txt), not counted; inputs in $build/findings/$n/"
      grep -m3 -E 'ERROR|runtime error|SUMMARY' "$log" | sed 's/^/    /' || true
    else
      ok=0
      echo "fuzz $n: FAULT; inputs kept in $build/findings/$n/"
      grep -v -E '^(#|INFO|MS:|base unit|0x|stat::|Done)' "$log" | tail -n 60 | sed 's/^/    /' || true
    fi
  fi

  if [ -d "fuzz/regressions/$n" ]; then
    for r in "fuzz/regressions/$n"/*; do
      [ -f "$r" ] || continue
      rel=${r#fuzz/}
      if "$exe" "${limits[@]}" -close_fd_mask=1 "$root/$r" >"$work/$n/regression.log" 2>&1; then
        if is_known "$rel"; then
          echo "fuzz $n: reproducer $rel passes now: take it off fuzz/known_open.txt"
        else
          echo "fuzz $n: reproducer $rel passes"
        fi
      elif is_known "$rel"; then
        echo "fuzz $n: skipped $rel (known open, still fails)"
      else
        ok=0
        echo "fuzz $n: reproducer $rel FAILS"
        grep -v -E '^(INFO|Running|Executed|MS:|0x)' "$work/$n/regression.log" | tail -n 40 | sed 's/^/    /' || true
      fi
    done
  fi
  if [ $ok = 1 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failures+=("$n")
  fi
done

echo "fuzz: $passed passed, $failed failed"
if [ $failed -gt 0 ]; then
  echo "fuzz: failing targets: ${failures[*]}" >&2
  exit 1
fi
