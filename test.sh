#!/usr/bin/env bash
# Checks the layers of the includes (scripts/check_layers.pl), then builds
# the tests with AddressSanitizer and UndefinedBehaviorSanitizer
# (installing what is missing) and runs them through CTest; then builds the
# groups of tests where the exchange worker meets the windows (exchange,
# operations) with ThreadSanitizer and runs them once more when QUVA_TSAN=1
# (off by default: this compiler's ThreadSanitizer does not see a timed lock
# taken, and reports its unlock); then builds the fuzz targets with clang and
# libFuzzer and runs each for a few seconds (QUVA_FUZZ_SECONDS, default 5; 0
# skips them, as does a
# missing clang).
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
quva_configure build-test -DCMAKE_BUILD_TYPE=Debug -DQUVA_SANITIZE=ON -DQUVA_WERROR=ON -DQUVA_BENCH=ON
cmake --build build-test
# The whole suite runs a second time under ThreadSanitizer (QUVA_TSAN=0
# leaves it out).
tsan=${QUVA_TSAN:-1}
if [ "$tsan" != 0 ]; then
  quva_configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUVA_TSAN=ON -DQUVA_WERROR=ON -DQUVA_BENCH=OFF
  cmake --build build-tsan
fi
fuzz=0
if [ "$fuzz_seconds" != 0 ] && quva_have_libfuzzer; then
  CC=clang CXX=clang++ quva_configure build-fuzz -DQUVA_FUZZ=ON -DQUVA_FUZZ_SECONDS="$fuzz_seconds"
  cmake --build build-fuzz
  fuzz=1
else
  echo "Fuzz targets skipped (no clang with libFuzzer, or QUVA_FUZZ_SECONDS=0); their seeds still run."
fi
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
(cd build-test && ctest --output-on-failure -j"$(nproc)" "$@") || status=$?
if [ "$tsan" != 0 ]; then
  # A race is a failure (halt_on_error); the suppressions name only
  # uninstrumented libraries.
  (cd build-tsan && TSAN_OPTIONS="suppressions=$PWD/../tests/tsan.supp halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    ctest --output-on-failure --timeout 600 -j"$(nproc)" "$@") || status=$?
fi
if [ $fuzz = 1 ]; then
  (cd build-fuzz && ctest --output-on-failure -j"$(nproc)" "$@") || status=$?
fi
exit $status
