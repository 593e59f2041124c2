#!/usr/bin/env bash
# Every built program path that the README and the scripts name exists in the built tree.
# Usage: check_readme_paths.sh SOURCE_DIR BUILD_DIR (the tree of the release preset's kind)
set -uo pipefail
source_dir=$1
build_dir=$2
cd "$source_dir" || exit 1
paths=$(grep -ohE 'build/release/[A-Za-z0-9_./-]+' README.md scripts/*.sh | sed 's/[.,)]*$//' | sort -u)
[ -n "$paths" ] || { echo "FAIL: the README names no built program"; exit 1; }
missing=0
for path in $paths; do
    if [ -e "$build_dir/${path#build/release/}" ]; then
        echo "PASS: $path"
    else
        echo "FAIL: $path is not in the built tree"
        missing=1
    fi
done
exit $missing
