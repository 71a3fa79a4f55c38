#!/usr/bin/env bash
# fuzz/run-mutants on a toy tree of its own: a C program for a harness, built
# with a fuzz preset of the toy's, and five patches: one caught (the program
# prints a "fuzz oracle:" line and fails), one that survives, one whose
# harness does not build, one that no longer applies and one that names no
# harness. The run must go through all five, name each failure, count them in
# its last line and fail, and leave the checkout's files as they were; --check
# must name the stranded patch alone, with patch(1) and with git apply alone,
# in a git checkout and in a plain copy of it.
#   run_mutants_test.sh <fuzz/run-mutants>
set -u
script=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/run-mutants-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

tree=$work/checkout
mkdir -p "$tree/fuzz/mutants" "$tree/fuzz/corpus/toy"
cp "$script" "$tree/fuzz/run-mutants"
cat >"$tree/CMakePresets.json" <<'EOF'
{
  "version": 6,
  "configurePresets": [{"name": "fuzz", "generator": "Ninja", "binaryDir": "${sourceDir}/build/fuzz"}],
  "buildPresets": [{"name": "fuzz", "configurePreset": "fuzz"}]
}
EOF
printf 'cmake_minimum_required(VERSION 3.25)\nproject(toy C)\nadd_subdirectory(fuzz)\n' >"$tree/CMakeLists.txt"
printf 'add_executable(toy toy.c)\n' >"$tree/fuzz/CMakeLists.txt"
printf 'int main(void) { return 0; } /* the oracle holds */\n' >"$tree/fuzz/toy.c"
echo seed >"$tree/fuzz/corpus/toy/seed"

# mutant NAME HARNESS-LINE NEW-LINE [OLD-LINE]: a patch of fuzz/toy.c that
# replaces OLD-LINE (default: the file's line) with NEW-LINE.
mutant() {
  local old=${4:-'int main(void) { return 0; } /* the oracle holds */'}
  {
    [ -n "$2" ] && echo "$2"
    printf -- '--- a/fuzz/toy.c\n+++ b/fuzz/toy.c\n@@ -1 +1 @@\n-%s\n+%s\n' "$old" "$3"
  } >"$tree/fuzz/mutants/$1.patch"
}
mutant a-caught "Harness: toy" \
  '#include <stdio.h> int main(void) { puts("fuzz oracle: the toy broke"); return 1; }'
mutant b-stranded "Harness: toy" 'int main(void) { return 3; }' 'int main(void) { return 2; }'
mutant c-no-harness "" 'int main(void) { return 1; }'
mutant d-survives "Harness: toy" 'int main(void) { return 0; } /* a comment changed */'
mutant e-unbuilt "Harness: toy" 'int main(void) { return 0 }'
# The #include needs a line of its own.
sed -i 's|^+#include <stdio.h> |+#include <stdio.h>\n+|; s|^@@ -1 +1 @@$|@@ -1 +1,2 @@|' "$tree/fuzz/mutants/a-caught.patch"

git_in() { git -C "$1" -c user.name=test -c user.email=test@example.invalid "${@:2}"; }
plain=$work/plain
cp -R "$tree" "$plain"
if ! { git_in "$tree" init -q && git_in "$tree" add -A && git_in "$tree" commit -q -m toy; }; then
  fail "cannot make the toy checkout"
fi

# A PATH that holds what the script needs but patch(1).
nopatch=$work/bin
mkdir "$nopatch"
for tool in bash env git sed cat basename dirname mkdir rm tar date tee grep cut; do
  ln -s "$(command -v "$tool")" "$nopatch/$tool"
done

# --check: the stranded patch named, alone, and a failure; then, without it, success.
for case in "$tree patch" "$plain patch" "$tree git" "$plain git"; do
  read -r dir tool <<<"$case"
  path=$PATH
  [ "$tool" = git ] && path=$nopatch
  out=$(cd "$dir" && PATH=$path fuzz/run-mutants --check 2>&1)
  status=$?
  listed=$(sed -n 's/^\(fuzz\/mutants\/[^ ]*\) does not apply.*/\1/p' <<<"$out")
  if [ "$status" -eq 0 ] || [ "$listed" != "fuzz/mutants/b-stranded.patch" ] ||
     ! grep -q '^run-mutants: 1 of 5 patches do not apply: b-stranded$' <<<"$out"; then
    fail "--check in $dir with $tool (status $status) did not name b-stranded alone:"$'\n'"$out"
  fi
  mv "$dir/fuzz/mutants/b-stranded.patch" "$work/b-stranded.patch"
  out=$(cd "$dir" && PATH=$path fuzz/run-mutants --check 2>&1)
  status=$?
  if [ "$status" -ne 0 ] || [ "$out" != "run-mutants: all 4 patches apply to $dir" ]; then
    fail "--check in $dir with $tool, every patch applying, gave status $status:"$'\n'"$out"
  fi
  mv "$work/b-stranded.patch" "$dir/fuzz/mutants/b-stranded.patch"
done

# The run: every mutant gets its entry, in order, and the run fails.
out=$(cd "$tree" && fuzz/run-mutants 2 2>&1)
status=$?
[ "$status" -ne 0 ] || fail "the run succeeded with a survivor and three mutants that could not run"
summary=$(cat "$tree/build/mutants/summary.txt" 2>/dev/null)
expected="a-caught (toy)
  corpus replay: caught: fuzz oracle: the toy broke
  fuzzing from nothing: caught after ? inputs, * s: fuzz oracle: the toy broke
b-stranded (toy)
  does not apply to the committed tree: see build/mutants/b-stranded/patch.log
c-no-harness (no harness)
  names no harness on its first line (Harness: <target>)
d-survives (toy)
  corpus replay: survived
  fuzzing from nothing: survived 2 s
e-unbuilt (toy)
  did not build: see build/mutants/e-unbuilt/build.log
5 mutants: 1 caught, 1 survived (d-survives), 2 did not apply (b-stranded c-no-harness), 1 did not build (e-unbuilt)"
# shellcheck disable=SC2053 # the expected text is a pattern (the seconds vary)
if [[ $summary != $expected ]]; then
  fail "the run's table differs from the expected one:"$'\n'"$summary"$'\n'"expected:"$'\n'"$expected"$'\n'"output:"$'\n'"$out"
fi
if [ "$(tail -1 <<<"$out")" != "$(tail -1 <<<"$expected")" ]; then
  fail "the run's output does not end with its count:"$'\n'"$out"
fi
# The patches went to the scratch trees only.
changed=$(git -C "$tree" status --porcelain --untracked-files=all | grep -v '^?? build/')
[ -z "$changed" ] || fail "the run changed the checkout:"$'\n'"$changed"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "run-mutants: every mutant run or named, stranded patches found"
