#!/usr/bin/env bash
# install-deps.sh [build|test]
# Installs the Debian packages needed to build the plug-in, and with "test"
# also those the test suite needs. Uses sudo when not run as root.
set -euo pipefail

build=(
    build-essential cmake pkg-config patch dpkg-dev xz-utils
    ca-certificates debian-archive-keyring
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev
    libxinerama-dev libxcursor-dev libxext-dev libpng-dev libjpeg-dev zlib1g-dev
)

# llvm brings /usr/bin/llvm-symbolizer, through which the sanitizers name the
# functions in their reports (CMakePresets.json points them at it).
test=(
    libgtest-dev libgmock-dev libbenchmark-dev
    clang clang-format libclang-rt-dev llvm python3
    xvfb xauth fonts-dejavu-core
    libgtk-3-dev libgtkmm-3.0-dev
)

packages=("${build[@]}")
[ "${1:-build}" = test ] && packages+=("${test[@]}")

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
