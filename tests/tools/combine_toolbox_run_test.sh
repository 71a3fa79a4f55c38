#!/usr/bin/env bash
# tools/combine-toolbox run for real on this build, from a read-only copy of
# the source tree (its build/ and .git/ left out), with CDPATH exported and
# every path given relative (the script's own, the build's, -o's): the
# combination must succeed, put the prefix, the work folders and the archive
# in the folder -o names, and leave the copy as it was. Then -o naming a
# folder that holds a file of the user's must be refused before anything in
# it is touched.
#   combine_toolbox_run_test.sh <source tree> <build tree>
set -u
source_tree=$1
build_tree=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/combine-toolbox-test.XXXXXX")
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

version=$(sed -n 's/^set(KESTOVAR_BUILD_VERSION "\(.*\)")$/\1/p' "$build_tree/kestovar-build.cmake")
[ -n "$version" ] || { echo "FAIL: no version in $build_tree/kestovar-build.cmake"; exit 1; }
archive=kestovar-ccp-security-$version-combined.tar.gz

checkout=$work/checkout
mkdir "$checkout"
tar -C "$source_tree" --exclude=./build --exclude=./.git -cf - . | tar -C "$checkout" -xf - ||
  { echo "FAIL: cannot copy $source_tree"; exit 1; }
chmod -R a-w "$checkout"
# What the copy holds, with each file's size and time: a new, changed or
# removed file shows (a read-only folder does not stop root).
listing() { (cd "$checkout" && find . -printf '%p %s %T@\n' | LC_ALL=C sort); }
before=$(listing)

# Relative names, each found through CDPATH=. by a cd that would print it.
ln -s "$build_tree" "$work/the-build"
cd "$work" || exit 1
export CDPATH=.
out=$(checkout/tools/combine-toolbox -o combined the-build 2>&1)
status=$?
if [ "$status" -ne 0 ]; then
  fail "combine-toolbox with CDPATH=. exported failed (status $status):"$'\n'"$out"
fi
for made in "combined/$archive" combined/prefix/toolbox combined/stage combined/unpacked/"${archive%.tar.gz}"; do
  [ -e "$made" ] || fail "$made was not made in the folder -o names"
done
case $out in
  *" into $work/combined/prefix and $work/combined/$archive"*) ;;
  *) fail "combine-toolbox did not report the prefix and the archive in $work/combined:"$'\n'"$out" ;;
esac
after=$(listing)
if [ "$before" != "$after" ]; then
  fail "the source tree changed:"$'\n'"$(diff <(echo "$before") <(echo "$after") | head -20)"
fi

# A folder of the user's is never emptied.
mkdir -p users/prefix
echo "the user's own" >users/notes.txt
out=$(checkout/tools/combine-toolbox -o users the-build 2>&1)
status=$?
flat=$(tr -s ' \n' '  ' <<<"$out")
if [ "$status" -eq 0 ] || [[ $flat != *"$work/users holds files this tool did not make (notes.txt)"* ]]; then
  fail "-o naming a folder with a file of the user's was not refused (status $status):"$'\n'"$out"
fi
if [ "$(cat users/notes.txt 2>/dev/null)" != "the user's own" ] || [ ! -d users/prefix ] ||
   [ "$(find users | LC_ALL=C sort | tr "\n" " ")" != "users users/notes.txt users/prefix " ]; then
  fail "the refused run changed the folder -o named: $(find users)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "combine-toolbox: everything in the folder -o names, the source tree untouched"
