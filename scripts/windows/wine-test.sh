#!/usr/bin/env bash
# Runs one Windows test executable under Wine for CTest (CMAKE_CROSSCOMPILING_EMULATOR), in the
# Wine prefix and environment scripts/test-windows.sh sets up:
#
#   wine-test.sh <program.exe> [arguments...]
#
# Its exit code is the program's, except that a run whose output shows a crash fails whatever
# its code: under Wine a thread that crashes as it exits can still leave the process with 0.
# Standard output loses the carriage returns of the Windows C runtime, so CTest's test
# discovery reads the same lines as on Linux.
set -uo pipefail

crashes='Unhandled exception|Unhandled page fault'
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

wine "$@" 2> >(tee "$err" >&2) | tr -d '\r' | tee "$out"
status=${PIPESTATUS[0]}
wait "$!" 2>/dev/null # the copy of standard error

if grep -Eq "$crashes" "$out" "$err"; then
  echo "wine-test: the run crashed (\"Unhandled exception\"/\"Unhandled page fault\" above)" >&2
  exit 1
fi
exit "$status"
