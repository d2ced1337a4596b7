#!/usr/bin/env bash
# The whole test run, as CI runs it (.ci/run) on a fresh clone:
#  1. the layer check of the includes (scripts/check_layers.pl);
#  2. the Debian packages the build needs, those missing (scripts/setup.sh);
#  3. build-test: every test and benchmark with AddressSanitizer and
#     UndefinedBehaviorSanitizer, run through CTest (each benchmark once,
#     briefly; the window tests also under Xvfb with openbox);
#  4. build-tsan: the whole suite again with ThreadSanitizer, run through
#     CTest (QUVA_TSAN=0 leaves it out);
#  5. build-fuzz: the fuzz targets with clang and libFuzzer, each run for
#     QUVA_FUZZ_SECONDS (default 5; 0 leaves them out, as does a missing
#     clang; their seeds still run in the other builds).
# Arguments go to each ctest run (e.g. -R <group>).
#
# It has to fit a 2-core machine (CI's time limit is 90 minutes): the builds
# carry line tables only (-g1: a sanitizer's report still names function,
# file and line), the ThreadSanitizer build is at -O1, and the programs are
# linked with lld (CMakeLists.txt). The libraries and the test programs
# compile as unity batches of a few sources each (QUVA_UNITY: the common
# headers are parsed, and their inline code generated, once per batch instead
# of once per file; a developer's build is per file unless asked). Most
# tests wait (for a module's answer, a time-out, a window) far more than they
# compute, so CTest runs twice as many as there are cores (at least 8;
# QUVA_TEST_JOBS sets it), and the ASan/UBSan suite runs while the other two
# builds compile at a lower priority; its output follows once they are
# built. Figures in docs/ARCHITECTURE.md, "The test run on a small machine".
set -euo pipefail
cd "$(dirname "$0")"
# Includes reach only the folder's own layer and the layers below it.
perl scripts/check_layers.pl
source scripts/setup.sh
quva_install_packages
fuzz_seconds=${QUVA_FUZZ_SECONDS:-5}
if [ "$fuzz_seconds" != 0 ]; then
  quva_install_packages "${QUVA_FUZZ_PACKAGES[@]}" || echo "clang could not be installed"
fi
quva_configure build-test -DCMAKE_BUILD_TYPE=Debug -DQUVA_SANITIZE=ON -DQUVA_WERROR=ON -DQUVA_BENCH=ON \
  -DQUVA_UNITY=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1
cmake --build build-test
cores=$(nproc)
jobs=${QUVA_TEST_JOBS:-$(( cores * 2 > 8 ? cores * 2 : 8 ))}
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The ASan/UBSan suite runs now, beside the builds below (they yield to it).
rm -f build-test/ctest.status
(cd build-test && { ctest --output-on-failure -j"$jobs" "$@" >ctest.out 2>&1; echo $? >ctest.status; }) &
asan_run=$!
# Should a build below fail, the suite running beside it stops too.
trap 'pkill -TERM -P "$asan_run" 2>/dev/null || true' EXIT
# The whole suite runs a second time under ThreadSanitizer (QUVA_TSAN=0
# leaves it out).
tsan=${QUVA_TSAN:-1}
if [ "$tsan" != 0 ]; then
  quva_configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUVA_TSAN=ON -DQUVA_WERROR=ON -DQUVA_BENCH=OFF \
    -DQUVA_UNITY=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
  nice -n 10 cmake --build build-tsan
fi
fuzz=0
if [ "$fuzz_seconds" != 0 ] && quva_have_libfuzzer; then
  CC=clang CXX=clang++ quva_configure build-fuzz -DQUVA_FUZZ=ON -DQUVA_FUZZ_SECONDS="$fuzz_seconds" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
  nice -n 10 cmake --build build-fuzz
  fuzz=1
else
  echo "Fuzz targets skipped (no clang with libFuzzer, or QUVA_FUZZ_SECONDS=0); their seeds still run."
fi
status=0
wait "$asan_run" || true
cat build-test/ctest.out
asan_status=$(cat build-test/ctest.status 2>/dev/null || echo 1)
[ "$asan_status" = 0 ] || status=$asan_status
if [ "$tsan" != 0 ]; then
  # A race is a failure (halt_on_error); the suppressions name only
  # uninstrumented libraries.
  (cd build-tsan && TSAN_OPTIONS="suppressions=$PWD/../tests/tsan.supp halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    ctest --output-on-failure --timeout 600 -j"$jobs" "$@") || status=$?
fi
if [ $fuzz = 1 ]; then
  (cd build-fuzz && ctest --output-on-failure -j"$cores" "$@") || status=$?
fi
exit $status
