#!/usr/bin/env bash
# Checks which Debian revision the fetch scripts take (private_apt_source_version
# in scripts/private-apt.sh) against fake archive indexes, without the network:
# a stand-in apt-cache on PATH answers `showsrc` from a Sources file written here.
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/bin"
cat > "$work/bin/apt-cache" <<'FAKE'
#!/usr/bin/env bash
# apt-cache showsrc --only-source PACKAGE: the stanzas of PACKAGE in $FAKE_SOURCES.
[ "$1" = showsrc ] && [ "$2" = --only-source ] || { echo "fake apt-cache: unexpected call: $*" >&2; exit 2; }
awk -v p="$3" 'BEGIN { RS = ""; ORS = "\n\n" } $0 ~ ("(^|\n)Package: " p "\n") { print }' "$FAKE_SOURCES"
FAKE
chmod +x "$work/bin/apt-cache"
export PATH="$work/bin:$PATH"

. "$root/scripts/private-apt.sh"

# index ENTRY...: writes a Sources index of "package=version" entries.
index()
{
    : > "$work/Sources"
    for entry in "$@"; do
        printf 'Package: %s\nBinary: %s-dev\nVersion: %s\nFormat: 3.0 (quilt)\n\n' \
            "${entry%%=*}" "${entry%%=*}" "${entry#*=}" >> "$work/Sources"
    done
    export FAKE_SOURCES="$work/Sources"
}

failures=0

# expect NAME WANTED PACKAGE UPSTREAM PINNED: WANTED is a version, or "refused".
expect()
{
    local name=$1 wanted=$2 got rc
    got=$(private_apt_source_version "$3" "$4" "$5" 2> "$work/stderr")
    rc=$?
    [ "$rc" -eq 0 ] || got=refused
    if [ "$got" = "$wanted" ]; then
        echo "ok:   $name -> $got ($(cat "$work/stderr"))"
    else
        echo "FAIL: $name: wanted $wanted, got $got (exit $rc): $(cat "$work/stderr")"
        failures=$((failures + 1))
    fi
}

index juce=8.0.6+ds-2 juce-other=8.0.6+ds-9
expect "pinned revision present" 8.0.6+ds-2 juce 8.0.6+ds 8.0.6+ds-2

index juce=8.0.6+ds-2 juce=8.0.6+ds-3
expect "pinned revision beside a newer one" 8.0.6+ds-2 juce 8.0.6+ds 8.0.6+ds-2

index juce=8.0.6+ds-3
expect "only a newer revision of the upstream version" 8.0.6+ds-3 juce 8.0.6+ds 8.0.6+ds-2

index juce=8.0.6+ds-10 juce=8.0.6+ds-3 juce=8.0.7+ds-1
expect "the newest revision of the upstream version (10 after 3)" 8.0.6+ds-10 juce 8.0.6+ds 8.0.6+ds-2

index juce=8.0.7+ds-1 juce=8.0.6+ds1-1 juce-other=8.0.6+ds-3
expect "only other upstream versions" refused juce 8.0.6+ds 8.0.6+ds-2

index vst3sdk=3.7.10.14+~4.13.3-5
expect "vst3sdk: newer revision of its upstream version" 3.7.10.14+~4.13.3-5 vst3sdk 3.7.10.14+~4.13.3 3.7.10.14+~4.13.3-4

index vst3sdk=3.7.12.1+~4.14.0-1
expect "vst3sdk: another upstream version" refused vst3sdk 3.7.10.14+~4.13.3 3.7.10.14+~4.13.3-4

index
expect "package absent" refused juce 8.0.6+ds 8.0.6+ds-2

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
