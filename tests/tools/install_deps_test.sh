#!/usr/bin/env bash
# tools/install-deps against stand-ins for dpkg-query, dpkg, apt-get, id and
# sudo: what it installs (only the missing packages, without recommends), when
# it runs apt at all, how it gains root, and what it says and returns when it
# cannot install or apt fails.
#
#   install_deps_test.sh SCRIPT
set -u
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stubs=$work/bin
mkdir "$stubs"

# The stand-ins read the machine they pretend from files in $work and log
# every privileged call to $work/calls.
cat >"$stubs/dpkg-query" <<'EOF'
#!/bin/bash
package=${!#}
grep -qx "$package" "$STUB/installed" && printf 'ii ' || { printf 'un '; exit 1; }
EOF
cat >"$stubs/dpkg" <<'EOF'
#!/bin/bash
case $1 in
  --print-foreign-architectures) cat "$STUB/archs" ;;
  *) echo "${STUB_AS:-}dpkg $*" >>"$STUB/calls" ;;
esac
EOF
cat >"$stubs/apt-get" <<'EOF'
#!/bin/bash
echo "${STUB_AS:-}apt-get $*" >>"$STUB/calls"
if [ "${STUB_APT_FAILS:-}" = "$1" ] || [ "${STUB_APT_FAILS:-}" = "${!#}" ]; then
  echo "E: Unable to locate package ${!#}" >&2
  exit 100
fi
EOF
cat >"$stubs/id" <<'EOF'
#!/bin/bash
echo "$STUB_UID"
EOF
cat >"$stubs/sudo" <<'EOF'
#!/bin/bash
[ "$STUB_SUDO" = works ] || { echo "sudo: a password is required" >&2; exit 1; }
[ "$1" = -v ] && exit 0
STUB_AS="sudo " exec "$@"
EOF
chmod +x "$stubs"/*

failures=0
fail() {
  echo "FAIL: $case_name: $*"
  failures=$((failures + 1))
}

# run_case NAME UID SUDO ARCHS INSTALLED APT_FAILS -- ARGS...: runs the script
# on the machine described; leaves status, out, err and calls.
run_case() {
  case_name=$1
  export STUB=$work STUB_UID=$2 STUB_SUDO=$3 STUB_APT_FAILS=$6
  printf '%s\n' $4 >"$work/archs"
  printf '%s\n' $5 >"$work/installed"
  : >"$work/calls"
  shift 7
  PATH="$stubs:/usr/bin:/bin" "$script" "$@" >"$work/out" 2>"$work/err"
  status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
  calls=$(cat "$work/calls")
}
expect_status() { [ "$status" -eq "$1" ] || fail "status $status, not $1 (stderr: $err)"; }
expect_calls() { [ "$calls" = "$1" ] || fail "calls were '$calls', not '$1'"; }
expect_err_has() { [[ "$err" == *"$1"* ]] || fail "stderr lacks '$1': $err"; }

main="cmake ninja-build g++ libcli11-dev nlohmann-json3-dev ccache"
tests="libgtest-dev libbenchmark-dev octave octave-dev valgrind clang-tidy cppcheck pkgconf patch git python3"
windows="g++-mingw-w64-i686 g++-mingw-w64-x86-64 googletest wine wine64 wine32:i386"
update="apt-get update"
install="apt-get install -y --no-install-recommends"

# The lists: every group begins with main, a package named by two groups
# is listed once, and 'all' is every group.
run_case list-tests 0 none "" "" "" -- --list tests
expect_status 0
[ "$out" = "$(printf '%s\n' $main $tests)" ] || fail "listed '$out'"
run_case list-shared 0 none "" "" "" -- --list linux32 windows
[ "$(grep -cx googletest <<<"$out")" = 1 ] || fail "googletest listed $(grep -cx googletest <<<"$out") times: $out"
run_case list-all 0 none "" "" "" -- --list all
[ "$(wc -l <<<"$out")" = 27 ] && [[ "$out" == *gcovr* ]] && [[ "$out" == *g++-multilib* ]] || fail "listed '$out'"
expect_calls ""

# Usage errors change nothing.
run_case no-group 0 works "" "" "" --
expect_status 2
expect_err_has "tools/install-deps GROUP..."
run_case bad-group 0 works "" "" "" -- main frob
expect_status 2
expect_err_has "'frob' is not a group (groups: main tests clang linux32 windows coverage all)"
expect_calls ""

# Everything there: nothing runs, not even apt-get update, root or not.
for uid in 0 1000; do
  run_case all-installed-uid$uid $uid none "i386" "$main $tests $windows" "" -- tests windows
  expect_status 0
  expect_calls ""
  [[ "$out" == *"every package of 'tests windows' is installed"* ]] || fail "said '$out'"
done

# As root: only the missing packages, after one update.
run_case root-some-missing 0 none "i386" "cmake g++ libcli11-dev" "" -- main
expect_status 0
expect_calls "$update
$install ninja-build nlohmann-json3-dev ccache"

# The 32-bit Wine loader needs the i386 architecture, added before the update;
# never twice.
run_case root-adds-i386 0 none "" "$main" "" -- windows
expect_status 0
expect_calls "dpkg --add-architecture i386
$update
$install $windows"
run_case root-has-i386 0 none "i386" "$main" "" -- windows
expect_calls "$update
$install $windows"

# Through sudo when not root.
run_case sudo 1000 works "i386" "$main" "" -- coverage
expect_status 0
expect_calls "sudo $update
sudo $install gcovr"

# Neither root nor sudo: the missing packages and how to install them, status 1.
run_case no-root 1000 denied "" "$main" "" -- coverage windows
expect_status 1
expect_calls ""
expect_err_has "missing gcovr $windows"
expect_err_has "dpkg --add-architecture i386"
expect_err_has "apt-get update && apt-get install --no-install-recommends gcovr $windows"

# apt's failure: its message, its status, nothing run after it.
run_case update-fails 0 none "i386" "" "update" -- main
expect_status 100
expect_calls "$update"
expect_err_has "'apt-get update' failed with status 100"
run_case install-fails 0 none "i386" "$main" "gcovr" -- coverage
expect_status 100
expect_calls "$update
$install gcovr"
expect_err_has "E: Unable to locate package gcovr"
expect_err_has "failed with status 100"

if [ $failures -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "all cases passed"
