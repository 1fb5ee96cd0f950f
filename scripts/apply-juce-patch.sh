#!/usr/bin/env bash
# apply-juce-patch.sh TREE PATCH
#
# Applies our framework fixes (scripts/juce.patch) to an unpacked JUCE tree.
# The patch is a series of sections, each a titled explanation followed by
# its hunks; each section is applied on its own, with exact context, so that
# a fix that no longer applies is named. Converts the line endings of the
# files the patch names to LF first, as the patch is written in LF.
set -euo pipefail

tree=$1
patchFile=$2

sed -n 's|^+++ b/\([^[:space:]]*\).*|\1|p' "$patchFile" | sort -u | while read -r f; do
    sed -i 's/\r$//' "$tree/$f"
done

sections=$(mktemp -d)
trap 'rm -rf "$sections"' EXIT

# Sections start at a line of dashes; the first non-empty line is the title.
# (mawk, Debian's default awk, has no interval expressions.)
awk -v dir="$sections" '
    /^-+$/ && length($0) >= 70 { n++; title = ""; next }
    n > 0 && title == "" && NF { title = $0; print title > (dir "/" n ".title") }
    n > 0 { print > (dir "/" n ".patch") }' "$patchFile"

count=$(find "$sections" -name '*.patch' | wc -l)
applied=0
for n in $(seq 1 "$count"); do
    grep -q '^+++ b/' "$sections/$n.patch" || continue
    if ! output=$(patch -d "$tree" -p1 --forward --batch --fuzz=0 --no-backup-if-mismatch < "$sections/$n.patch" 2>&1); then
        echo "apply-juce-patch: the framework fix \"$(cat "$sections/$n.title")\" (section $n of $(basename "$patchFile")) does not apply:" >&2
        printf '%s\n' "$output" | sed 's/^/    /' >&2
        exit 1
    fi
    applied=$((applied + 1))
done

if [ "$applied" -eq 0 ]; then
    echo "apply-juce-patch: $patchFile holds no section with hunks" >&2
    exit 1
fi
echo "apply-juce-patch: applied $applied sections of $(basename "$patchFile")" >&2
