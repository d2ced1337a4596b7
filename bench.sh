#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them all (or the ones named).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
# picocom: the benches that measure it beside the tool in the same run.
quva_install_packages picocom
quva_configure build-bench -DCMAKE_BUILD_TYPE=Release -DQUVA_TESTS=OFF -DQUVA_BENCH=ON >/dev/null
cmake --build build-bench
export QT_QPA_PLATFORM=offscreen
for b in $(find build-bench/bench -maxdepth 2 -type f -executable -name 'bench_*' | sort); do
  name=$(basename "$b")
  if [ $# -eq 0 ] || [[ " $* " == *" $name "* ]]; then
    echo "== $name"
    "$b"
  fi
done
