#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite through CTest, then names the skipped tests.
# CL_JOBS: how many compilers and tests run at the same time (default: one per processor).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${CL_BUILD_DIR:-$top/build}
jobs=${CL_JOBS:-$(nproc)}  # builds and tests at the same time
"$top/scripts/setup.sh"
cmake --build "$build" --parallel "$jobs"
cd "$build"
results=$build/Testing/results.xml
status=0
ctest --output-on-failure -j "$jobs" --timeout 600 --output-junit "$results" || status=$?

# One line: each skipped test with the reason it gave (the line after GoogleTest's "Skipped").
awk '
  function unescape(text) {
    gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text); gsub(/&quot;/, "\"", text)
    gsub(/&apos;/, "\047", text); gsub(/&amp;/, "\\&", text)
    return text
  }
  /<testcase / {
    match($0, /name="[^"]*"/); name = substr($0, RSTART + 6, RLENGTH - 7)
    skipped = 0; reason = ""; after_mark = 0
  }
  /<skipped/ { skipped = 1 }
  after_mark && reason == "" { reason = $0 }
  { after_mark = ($0 ~ /: Skipped$/) }
  /<\/testcase>/ && skipped {
    count++
    list = list (count > 1 ? "; " : "") unescape(name) (reason != "" ? " (" unescape(reason) ")" : "")
  }
  END { if (count) print "Testes pulados (" count "): " list "." }
' "$results"
exit "$status"
