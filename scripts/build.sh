#!/usr/bin/env bash
# build.sh: builds KESTRANE.vst3 and installs it into ~/.vst3, where Linux
# VST3 hosts look for modules.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/plugin"
jobs=$(nproc)

"$root/scripts/install-deps.sh" build

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRANE_BUILD_TESTS=OFF
cmake --build "$build" --target KESTRANE_VST3 --parallel "$jobs"

bundle="$build/KESTRANE_artefacts/Release/VST3/KESTRANE.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/KESTRANE.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/KESTRANE.vst3"
