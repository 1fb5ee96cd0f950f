#!/usr/bin/env bash
# fetch-juce.sh DEST
#
# Downloads JUCE 8.0.6 as Debian trixie's `juce` source package through a
# private apt configuration, unpacks it with Debian's patches (which link the
# system's libpng, libjpeg and zlib), checks the version, and applies our own
# framework fixes from scripts/juce.patch. Prints the tree's path.
#
# Idempotent: an existing tree is reused while the patch it carries matches.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
dest=$(mkdir -p "$1" && cd "$1" && pwd)
version=8.0.6
tree="$dest/juce-$version"
patchFile="$here/juce.patch"

. "$here/private-apt.sh"

if [ -f "$tree/.kestrane-patch" ] && cmp -s "$tree/.kestrane-patch" "$patchFile"; then
    echo "$tree"
    exit 0
fi

private_apt_setup "$dest/apt"

rm -rf "$tree" "$dest/download"
mkdir -p "$dest/download"
(
    cd "$dest/download"
    # apt verifies the .dsc against the signed index; dpkg-source then checks
    # every tarball against the hashes in the .dsc.
    apt-get -q source --download-only "juce=$version+ds-2" >&2
    dpkg-source --require-strong-checksums -x "juce_$version+ds-2.dsc" "$tree" >&2
)

header="$tree/modules/juce_core/system/juce_StandardHeader.h"
got=$(tr -d '\r' < "$header" | awk '/#define JUCE_(MAJOR_VERSION|MINOR_VERSION|BUILDNUMBER)/ { v = v sep $3; sep = "." } END { print v }')
if [ "$got" != "$version" ]; then
    echo "fetch-juce: expected JUCE $version, got '$got'" >&2
    exit 1
fi

# Some framework sources have CRLF line endings; the patch is written in LF.
sed -n 's|^+++ b/\([^[:space:]]*\).*|\1|p' "$patchFile" | sort -u | while read -r f; do
    sed -i 's/\r$//' "$tree/$f"
done
patch -d "$tree" -p1 --forward --quiet < "$patchFile" >&2
cp "$patchFile" "$tree/.kestrane-patch"
rm -rf "$dest/download"
echo "$tree"
