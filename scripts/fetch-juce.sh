#!/usr/bin/env bash
# fetch-juce.sh DEST
#
# Downloads JUCE 8.0.6 as Debian trixie's `juce` source package through a
# private apt configuration, unpacks it with Debian's patches (which link the
# system's libpng, libjpeg and zlib), checks the version, and applies our own
# framework fixes from scripts/juce.patch. Prints the tree's path, DEST/juce-8.0.6.
#
# One tree serves every build directory of a checkout (cmake/Framework.cmake
# passes build/framework): it is reused while the patch it carries matches. The
# source package stays in DEST/source, so a changed patch is applied to a fresh
# unpacking without the network, and only the files that changed are replaced
# in the tree (build directories then recompile just those).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
dest=$(mkdir -p "$1" && cd "$1" && pwd)
version=8.0.6
upstream=$version+ds # Debian's repack of the release
pinned=$upstream-2
tree="$dest/juce-$version"
source="$dest/source"
patchFile="$here/juce.patch"

say() { echo "fetch-juce: $*" >&2; }

# Two build directories configured at once take turns.
exec 9> "$dest/.lock"
flock 9

if [ -f "$tree/.kestrane-patch" ] && cmp -s "$tree/.kestrane-patch" "$patchFile"; then
    say "using $(cat "$source/version" 2>/dev/null || echo "juce $version") in $tree"
    echo "$tree"
    exit 0
fi

# The .dsc was checked against the signed index when apt downloaded it, and
# dpkg-source checks every tarball against it again at each unpacking. A kept
# source package of the pinned revision needs no index at all.
cached=$(cat "$source/version" 2>/dev/null || true)
if [ "$cached" != "juce $pinned" ]; then
    . "$here/private-apt.sh"
    private_apt_setup "${KESTRANE_APT_DIR:-$here/../build/apt}"
    chosen=$(private_apt_source_version juce "$upstream" "$pinned")
    if [ "$cached" != "juce $chosen" ]; then
        rm -rf "$source"
        mkdir -p "$source"
        (cd "$source" && apt-get -q source --download-only "juce=$chosen" >&2)
        echo "juce $chosen" > "$source/version"
    fi
fi
chosen=$(sed 's/^juce //' "$source/version")
dsc="$source/juce_${chosen#*:}.dsc"
say "using juce $chosen"

fresh="$dest/juce-$version.new"
rm -rf "$fresh"
dpkg-source --require-strong-checksums -x "$dsc" "$fresh" >&2

header="$fresh/modules/juce_core/system/juce_StandardHeader.h"
got=$(tr -d '\r' < "$header" | awk '/#define JUCE_(MAJOR_VERSION|MINOR_VERSION|BUILDNUMBER)/ { v = v sep $3; sep = "." } END { print v }')
if [ "$got" != "$version" ]; then
    say "expected JUCE $version, got '$got'"
    exit 1
fi

"$here/apply-juce-patch.sh" "$fresh" "$patchFile"

# Replace only what changed, so that unchanged files keep their times. The
# stamp goes first: a tree left half-updated is never taken for a patched one.
if [ -d "$tree" ]; then
    rm -f "$tree/.kestrane-patch"
    (cd "$fresh" && find . -type f -print0) | while IFS= read -r -d '' f; do
        if ! cmp -s "$fresh/$f" "$tree/$f"; then
            mkdir -p "$(dirname "$tree/$f")"
            cp "$fresh/$f" "$tree/$f"
        fi
    done
    (cd "$tree" && find . -type f ! -name .kestrane-patch -print0) | while IFS= read -r -d '' f; do
        [ -e "$fresh/$f" ] || rm -f "$tree/$f"
    done
    rm -rf "$fresh"
else
    mv "$fresh" "$tree"
fi
# dpkg-source leaves a link to the upstream tarball next to what it unpacks.
rm -f "$dest"/juce_*.orig.tar.*

cp "$patchFile" "$tree/.kestrane-patch"
echo "$tree"
