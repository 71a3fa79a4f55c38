#!/usr/bin/env bash
# tools/mutation-score --list on a small fixture: every operator's mutants
# where they belong and none in comments, string literals, preprocessor
# lines, template brackets, rvalue references, declarations or a call that
# goes on over two lines; and a sample that is the same for the same seed.
#   mutation_score_test.sh <tools/mutation-score> <fixtures folder>
set -u
tool=$1
fixtures=$2
failures=0
listed=$("$tool" --list "$fixtures/mutation_fixture.cpp" | cut -d' ' -f2-)
if ! diff <(printf '%s\n' "$listed") "$fixtures/mutation_fixture.expected"; then
  echo "FAIL: the fixture's mutants differ from mutation_fixture.expected (< listed, > expected)"
  failures=$((failures + 1))
fi
first=$("$tool" --list --sample 5 --seed 7 "$fixtures/mutation_fixture.cpp" | tail -n +2)
second=$("$tool" --list --sample 5 --seed 7 "$fixtures/mutation_fixture.cpp" | tail -n +2)
other=$("$tool" --list --sample 5 --seed 8 "$fixtures/mutation_fixture.cpp" | tail -n +2)
if [ "$first" != "$second" ] || [ "$(printf '%s\n' "$first" | wc -l)" -ne 5 ]; then
  echo "FAIL: two samples of 5 with one seed differ or are not 5 long:"
  printf '%s\n--\n%s\n' "$first" "$second"
  failures=$((failures + 1))
fi
if [ "$first" = "$other" ]; then
  echo "FAIL: seeds 7 and 8 drew the same sample"
  failures=$((failures + 1))
fi
exit $((failures > 0))
