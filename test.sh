#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer
# (installing what is missing) and runs them through CTest.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
quva_install_packages
quva_configure build-test -DCMAKE_BUILD_TYPE=Debug -DQUVA_SANITIZE=ON -DQUVA_WERROR=ON -DQUVA_BENCH=OFF
cmake --build build-test
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd build-test
ctest --output-on-failure -j"$(nproc)" "$@"
