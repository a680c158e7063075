#!/usr/bin/env bash
# Runs one GoogleTest program as SHARDS processes at once, each with its share of
# the tests (GoogleTest's own sharding), and fails when any of them fails, with
# that shard's output shown. The sanitizer build's test programs are slow one
# test after another; every test stands alone (ctest runs each in a process of
# its own), so they can share the machine's cores.
#
# Usage: bash tests/run-in-shards.sh SHARDS PROGRAM [ARGUMENT...]
set -uo pipefail
shards=${1:?usage: bash $0 SHARDS PROGRAM [ARGUMENT...]}
shift
program=${1:?usage: bash $0 SHARDS PROGRAM [ARGUMENT...]}
[[ $shards =~ ^[1-9][0-9]*$ ]] || { echo "$0: SHARDS must be a positive number, not '$shards'" >&2; exit 2; }
logs=$(mktemp -d) || exit 1
trap 'rm -rf "$logs"' EXIT
pids=()
for ((i = 0; i < shards; i++)); do
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i "$@" >"$logs/$i.log" 2>&1 &
    pids+=($!)
done
failed=0
for ((i = 0; i < shards; i++)); do
    if ! wait "${pids[$i]}"; then
        echo "--- $(basename "$program"), shard $((i + 1)) of $shards, failed:" >&2
        cat "$logs/$i.log" >&2
        failed=1
    fi
done
passed=$(cat "$logs"/*.log | sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\..*/\1/p' | awk '{s += $1} END {print s + 0}')
echo "$(basename "$program"): $passed tests passed in $shards shards$([[ $failed == 1 ]] && echo ', some shards FAILED')"
exit $failed
