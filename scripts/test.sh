#!/usr/bin/env bash
# Sets up, builds and runs every test: the sanitizer builds of the core tests
# first, then every test of the main build under a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
# Line tables only (-g1): enough for the sanitizers' reports and for backtraces, and
# about a quarter less compile time than full debug information.
line_tables=(-DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
             "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

echo "== core tests under AddressSanitizer"
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug "${line_tables[@]}" -DKESTRION_CORE_ONLY=ON -DKESTRION_SANITIZE=address
(cd build-asan && ctest --output-on-failure -j "$jobs")

echo "== image readers, the text-edit engine, the widget toolkit and the engine's exit under AddressSanitizer"
cmake -S . -B build-asan-gfx -G Ninja -DCMAKE_BUILD_TYPE=Debug "${line_tables[@]}" -DKESTRION_SANITIZE=address -DKESTRION_BENCH=OFF >/dev/null
# The program itself too: its console runs later, once the display is up.
cmake --build build-asan-gfx -j "$jobs" --target tex_tests oglE_tests gui_tests kestrion-installer engine-driver e2e_tests engine_tests
build-asan-gfx/tests/tex_tests
build-asan-gfx/tests/oglE_tests
build-asan-gfx/tests/gui_tests
# An exit() on any thread while the engine's stages run: nothing they touch is freed under them.
build-asan-gfx/tests/engine_tests --gtest_filter='ExitDuringRun.*'

echo "== core tests under ThreadSanitizer"
bash scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo "${line_tables[@]}" -DKESTRION_CORE_ONLY=ON -DKESTRION_SANITIZE=thread
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure -j "$jobs")

echo "== fuzz targets"
# A fault found here fails the run at its end, after every other test has run.
fuzz_status=0
bash scripts/fuzz.sh || fuzz_status=$?

echo "== all tests"
bash scripts/build.sh build -DKESTRION_WERROR=ON "${line_tables[@]}"
xvfb_pid=
if [ -z "${DISPLAY:-}" ]; then
  # Xvfb picks a free display itself and writes its number once it accepts
  # clients, so runs side by side never share (or lose) one another's display.
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -f "$display_file"' EXIT
  for _ in $(seq 100); do
    grep -q '^[0-9][0-9]*$' "$display_file" && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  display=$(grep -m1 '^[0-9][0-9]*$' "$display_file" || true)
  [ -n "$display" ] || { echo "test.sh: the virtual display (Xvfb) did not start" >&2; exit 1; }
  export DISPLAY=:$display
fi
# The end-to-end program's tests each start the real program in a process of its own;
# they run once, in the whole-program step below, rather than twice.
(cd build && ctest --output-on-failure -j "$jobs" -LE e2e)
bash scripts/whole_tests.sh build
echo "== the program under AddressSanitizer: stopped mid-install, console clients that leave mid-command"
# Leaks at exit are not what this run looks for; memory used after it was freed is.
ASAN_OPTIONS=detect_leaks=0 build-asan-gfx/tests/e2e_tests --gtest_filter='E2eStopConsole.*:E2eStop.AStoppedNew*'
echo "== scripted end-to-end runs"
bash scripts/e2e.sh build
[ "$fuzz_status" = 0 ] || { echo "test.sh: the fuzz targets found faults (see \"== fuzz targets\")" >&2; exit 1; }
