#!/bin/sh
# Runs one test's command in a temporary folder of its own, made under the
# temporary folder the environment names (TEST_TMPDIR, else TMPDIR, else
# /tmp) and handed to the command as both TMPDIR and TEST_TMPDIR. The folder
# goes, with all it holds, when the command ends, whatever its status, and
# when the run is interrupted (Ctrl-C, a hang-up, a TERM signal); only a test
# killed outright (CTest's timeout sends SIGKILL) leaves its folder. The
# command's exit status is the script's. CTest starts every test of the
# project through it (cmake/KestovarTestFolder.cmake).
#
#   run-in-test-folder.sh <command> [<argument>...]
base=${TEST_TMPDIR:-${TMPDIR:-/tmp}}
if ! folder=$(mktemp -d "$base/kestovar-test.XXXXXX"); then
    echo "run-in-test-folder.sh: cannot make a temporary folder in $base" >&2
    exit 1
fi
trap 'rm -rf -- "$folder"; exit 129' HUP
trap 'rm -rf -- "$folder"; exit 130' INT
trap 'rm -rf -- "$folder"; exit 143' TERM
TMPDIR=$folder
TEST_TMPDIR=$folder
export TMPDIR TEST_TMPDIR
"$@"
status=$?
rm -rf -- "$folder"
exit "$status"
