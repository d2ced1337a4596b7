#!/usr/bin/env bash
# run_fuzzer.sh FUZZER [CORPUS] WORK SECONDS
# Runs one libFuzzer target for SECONDS, starting from the seeds in CORPUS
# (read only). New inputs go to WORK/new, a crashing input to WORK/crash-*;
# WORK is emptied first. Fails when the target crashes or a property fails.
set -euo pipefail
if [ $# -eq 3 ]; then set -- "$1" "" "$2" "$3"; fi # no corpus
fuzzer=$1 corpus=$2 work=$3 seconds=$4
rm -rf "$work"
mkdir -p "$work/new"
dirs=("$work/new")
if [ -n "$corpus" ]; then dirs+=("$corpus"); fi
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/" "${dirs[@]}" || status=$?
if [ $status -ne 0 ]; then
  shopt -s nullglob
  for f in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
    echo "Input that failed: $f (run it again with: $fuzzer $f)"
  done
fi
exit $status
