#!/usr/bin/env bash
# scripts/docs on the made-up page tests/docs_check/made_up.md and the made-up tree beside it,
# against the installed library: it must fail, reporting the one drifted file name, the one file
# of the tree that docs/layout.md does not name and the one it names that is gone, and the one
# example whose output the page shows wrong, and nothing else (the right example, the right
# names, the fragment and the files named, also through braces, pass; the right example is a
# CMake project, which must be configured with find_package(OrvixBase), built and run).
# Usage: docs_check_test.sh <path of scripts/docs> <install prefix>   (CXX: the compiler)
set -euo pipefail
docs="$1" prefix="$2"
cd "$(dirname "${BASH_SOURCE[0]}")/.."

status=0
report="$("$docs" --prefix "$prefix" --version 3.4.5 docs_check made_up.md)" || status=$?
expected='made_up.md:49: OrvixBase-3.4.4-win32.zip carries 3.4.4, the version is 3.4.5
docs/layout.md: names no src/Missing.h; add a line saying what it holds
docs/layout.md:10: names scripts/gone, which is not in the tree
made_up.md:54: the example prints other lines than the page shows:
--- made_up.md:54: shown
+++ made_up.md:54: printed
@@ -1,2 +1 @@
 [HH:MM:SS.mmm] [error] 3 jobs left
-[HH:MM:SS.mmm] [debug] [worker.cpp]:[5]:idle
docs: 4 failures in 1 files of docs_check (examples: 2, versions in file names: 6, files in the layout: 5)'

if [ "$status" -ne 1 ] || [ "$report" != "$expected" ]; then
  echo "FAIL: scripts/docs exited with $status and reported:"
  echo "$report"
  echo "--- where the report should be:"
  diff <(echo "$expected") <(echo "$report") || true
  exit 1
fi
echo "scripts/docs reported the drifted name and the wrong example, and only those"
