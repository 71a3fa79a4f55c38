#!/usr/bin/env bash
# Line and branch coverage of the plug-in code (host/, blocks/ and support/):
# builds the coverage preset (GCC with --coverage), runs every test but the
# lint, collects the counts with gcovr and prints, file by file, the lines and
# branches covered, then every line not run and every branch not taken.
#
#   tools/coverage.sh [BUILD_DIR]     (default: build/coverage)
#
# gcovr's full report is left in BUILD_DIR/coverage.json. Coverage is a
# measure here, not a gate: nothing fails on a figure. Needs what the tests
# need and gcovr: tools/install-deps tests coverage.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/coverage}

command -v gcovr >/dev/null || { echo "coverage: gcovr is not installed (tools/install-deps tests coverage installs it)" >&2; exit 2; }

cmake --preset coverage -B "$build"
cmake --build "$build" -j8
# Counts start from zero on every run.
find "$build" -name '*.gcda' -delete
ctest --test-dir "$build" -LE lint -j8 --output-on-failure

# Left out: CMake's compiler checks, and the Octave builds of the same sources
# (another compilation, with KESTOVAR_SYSTEM_MEX, whose gcov branches do not
# line up with the others'); lines of braces only, which hold no branch of the
# code. Exception edges are left out by coverage_report.py.
gcovr --root . --object-directory "$build" \
      --filter 'host/' --filter 'blocks/' --filter 'support/' \
      --exclude-directories "$build/CMakeFiles\$" --exclude-directories '.*_octave\.dir$' \
      --exclude-unreachable-branches --json "$build/coverage.json"
python3 tools/coverage_report.py "$build/coverage.json"
