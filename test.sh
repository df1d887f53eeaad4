#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then again under AddressSanitizer and
# UndefinedBehaviorSanitizer. Exits non-zero on any failure. Each phase prints its wall time
# (scripts/time-ci.sh times the whole on two cores, as CI may run it).
set -euo pipefail
cd "$(dirname "$0")"
source ./scripts/setup.sh
mirvel_install_packages

jobs=$(nproc)
# Many tests wait on child processes and X servers rather than compute: twice as many as there are cores.
test_jobs=$((jobs * 2))

timed() {
  local what=$1; shift
  local start=$SECONDS
  "$@"
  echo "== $what: $((SECONDS - start)) s =="
}

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  timed "$dir: build" cmake --build "$dir" -j "$jobs"
  timed "$dir: tests" bash -c "cd '$dir' && ctest --output-on-failure -j '$test_jobs' --timeout 300"
}

echo "== build and test =="
# Optimised without debug information: the checks that need symbols run in the sanitizer build.
run_suite build -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"

echo "== build and test with AddressSanitizer and UndefinedBehaviorSanitizer =="
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The product at -O1 with line tables (enough for readable stack traces), the tests' own files at -O0.
run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DMIRVEL_SANITIZE=ON -DMIRVEL_BUILD_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" -DMIRVEL_TEST_O0=ON
