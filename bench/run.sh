#!/usr/bin/env bash
# Builds the release preset and runs every benchmark, each printing its own figures and its ratio against the
# raw tools measured in the same run. Not part of the test command.
#
#   bench/run.sh                 every benchmark
#   bench/run.sh bench_commands  only the named ones
#
# The build folder is the release preset's, or $REELMINT_BENCH_BUILD_DIR (configured here when it is new).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

build_dir=${REELMINT_BENCH_BUILD_DIR:-}
if [[ -z $build_dir ]]; then
    build_dir=$root/build/release
    cmake --preset release >/dev/null
    cmake --build --preset release
else
    [[ -f $build_dir/CMakeCache.txt ]] || cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build_dir"
fi

wanted=("$@")
is_wanted() {
    [[ ${#wanted[@]} -eq 0 ]] && return 0
    local name
    for name in "${wanted[@]}"; do
        [[ $name == "$1" ]] && return 0
    done
    return 1
}

status=0
for program in "$build_dir"/bench/*; do
    [[ -f $program && -x $program ]] || continue
    name=$(basename "$program")
    is_wanted "$name" || continue
    echo "== $name"
    if [[ $name == bench_startup ]]; then
        # The window benchmark needs the program, the page and a virtual display: its build target sets them up.
        cmake --build "$build_dir" --target bench_startup_run || status=1
    else
        "$program" || status=1
    fi
    echo
done
# The bridge benchmark is a page script driven through WebDriver: its build target runs it on a virtual display.
if is_wanted bench_invoke; then
    echo "== bench_invoke"
    cmake --build "$build_dir" --target bench_invoke_run || status=1
    echo
fi
exit $status
