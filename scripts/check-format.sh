#!/usr/bin/env bash
# check-format.sh: fails when any of our C++ sources strays from .clang-format.
# It reports; it never rewrites a file. Works in a git checkout (tracked and
# new files) and in an unpacked source archive without git metadata alike.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

list="$(mktemp)"
trap 'rm -f "$list"' EXIT

if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$root" ]; then
    git ls-files -z -co --exclude-standard -- '*.cpp' '*.h' ':!:build/**' > "$list"
else
    find . \( -path ./build -o -path ./.git \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0 > "$list"
fi

count=$(tr -cd '\0' < "$list" | wc -c)
if [ "$count" -eq 0 ]; then
    echo "check-format: found no C++ sources under $root" >&2
    exit 1
fi

xargs -0 clang-format --dry-run --Werror < "$list"
echo "$(clang-format --version | head -n 1): all $count sources follow .clang-format"
