#!/usr/bin/env bash
# check-format.sh: fails when any of our C++ sources strays from .clang-format.
# It reports; it never rewrites a file.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -co --exclude-standard -- '*.cpp' '*.h' ':!:build/**' \
    | xargs -r clang-format --dry-run --Werror
echo "clang-format: all sources follow .clang-format"
