#!/usr/bin/env bash
# fetch-vst3sdk.sh DEST
#
# Builds Steinberg's VST3 validator from Debian trixie's `vst3sdk` source
# package and prints the validator's path.
#
# The package's Debian diff tarball is not always downloadable, and we need
# neither it nor VSTGUI, so only the orig tarballs of the SDK's base, cmake,
# pluginterfaces and public.sdk parts are fetched. apt reports each tarball's
# URI and SHA-256 from the signed source index; apt's own downloader checks the
# hash. The parts are unpacked into the SDK's usual layout and only the
# `validator` target is built (VSTGUI and the plug-in samples off).
#
# The pinned Debian revision is taken while the archive has it, otherwise the
# archive's revision of the same upstream version (scripts/private-apt.sh).
# Idempotent: an existing validator built from the same upstream version is
# reused.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
dest=$(mkdir -p "$1" && cd "$1" && pwd)
upstream=3.7.10.14+~4.13.3
pinned=$upstream-4
sdk="$dest/vst3sdk"
build="$dest/vst3sdk-build"
validator="$build/bin/Release/validator"
stamp="$dest/.vst3sdk-$upstream"

exec 9> "$dest/.lock"
flock 9

if [ -f "$stamp" ] && [ -x "$validator" ]; then
    echo "fetch-vst3sdk: using the validator built from vst3sdk $(cat "$stamp")" >&2
    echo "$validator"
    exit 0
fi

. "$here/private-apt.sh"
private_apt_setup "${KESTRANE_APT_DIR:-$here/../build/apt}"
version=$(private_apt_source_version vst3sdk "$upstream" "$pinned")

rm -rf "$sdk" "$build" "$dest/download" "$dest"/.vst3sdk-*
mkdir -p "$dest/download" "$sdk"

# Tarball suffix -> folder in the SDK tree ("" is the main tarball).
declare -A parts=(["orig"]="." ["orig-base"]="base" ["orig-cmake"]="cmake"
                  ["orig-pluginterfaces"]="pluginterfaces" ["orig-public-sdk"]="public.sdk")

if ! uris=$(apt-get -q source --print-uris "vst3sdk=$version" | grep "^'"); then
    echo "fetch-vst3sdk: apt knows no source package vst3sdk $version" >&2
    exit 1
fi

for suffix in "${!parts[@]}"; do
    line=$(printf '%s\n' "$uris" | awk -v s=".$suffix.tar.gz" 'index($2, s) && substr($2, length($2) - length(s) + 1) == s')
    if [ -z "$line" ]; then
        echo "fetch-vst3sdk: apt lists no $suffix tarball for vst3sdk $version" >&2
        exit 1
    fi
    read -r uri name _size hash <<< "$line"
    uri=${uri//\'/}
    case "$hash" in
        SHA256:*) ;;
        *) echo "fetch-vst3sdk: no SHA-256 for $name" >&2; exit 1 ;;
    esac
    /usr/lib/apt/apt-helper -q download-file "$uri" "$dest/download/$name" "$hash" >&2
    mkdir -p "$sdk/${parts[$suffix]}"
    tar -xzf "$dest/download/$name" -C "$sdk/${parts[$suffix]}" --strip-components=1
done

cmake -S "$sdk" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DSMTG_ENABLE_VSTGUI_SUPPORT=OFF \
    -DSMTG_ENABLE_VST3_PLUGIN_EXAMPLES=OFF \
    -DSMTG_ENABLE_VST3_HOSTING_EXAMPLES=ON \
    -DSMTG_RUN_VST_VALIDATOR=OFF >&2
cmake --build "$build" --target validator >&2

if [ ! -x "$validator" ]; then
    echo "fetch-vst3sdk: the build produced no validator at $validator" >&2
    exit 1
fi

rm -rf "$dest/download"
echo "$version" > "$stamp"
echo "$validator"
