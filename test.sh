#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer
# (installing what is missing) and runs them through CTest; then builds the
# fuzz targets with clang and libFuzzer and runs each for a few seconds
# (QUVA_FUZZ_SECONDS, default 5; 0 skips them, as does a missing clang).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
quva_install_packages
fuzz_seconds=${QUVA_FUZZ_SECONDS:-5}
if [ "$fuzz_seconds" != 0 ]; then
  quva_install_packages "${QUVA_FUZZ_PACKAGES[@]}" || echo "clang could not be installed"
fi
quva_configure build-test -DCMAKE_BUILD_TYPE=Debug -DQUVA_SANITIZE=ON -DQUVA_WERROR=ON -DQUVA_BENCH=ON
cmake --build build-test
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
if [ $fuzz = 1 ]; then
  (cd build-fuzz && ctest --output-on-failure -j"$(nproc)" "$@") || status=$?
fi
exit $status
