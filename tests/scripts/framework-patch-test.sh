#!/usr/bin/env bash
# framework-patch-test.sh ROOT TREE
#
# The checks around our framework patch, on copies of the files it changes
# (taken from TREE, the patched framework tree this build uses):
#   - the configure step refuses a tree without the patch, naming the first
#     fix and saying how to apply the patch;
#   - it refuses a tree that lacks only the last fix, naming that one;
#   - it accepts the patched files with CRLF line endings (Windows checkouts);
#   - scripts/apply-juce-patch.sh names the fix that no longer applies.
set -uo pipefail

root=$1
tree=$2
patchFile="$root/scripts/juce.patch"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok:   $*"; }

# Section number and title of every section that has hunks.
awk '/^-+$/ && length($0) >= 70 { n++; title = ""; next }
     n > 0 && title == "" && NF { title = $0 }
     n > 0 && /^\+\+\+ b\// && !(n in seen) { seen[n] = 1; print n "\t" title }' \
    "$patchFile" > "$work/sections"
firstTitle=$(head -n 1 "$work/sections" | cut -f 2)
lastNumber=$(tail -n 1 "$work/sections" | cut -f 1)
lastTitle=$(tail -n 1 "$work/sections" | cut -f 2)

# copyOf DIR: the patched files in DIR, as in TREE.
copyOf()
{
    sed -n 's|^+++ b/\([^[:space:]]*\).*|\1|p' "$patchFile" | sort -u | while read -r f; do
        mkdir -p "$1/$(dirname "$f")"
        cp "$tree/$f" "$1/$f"
    done
}

# configureWith DIR: configures the plug-in against DIR; prints the output.
configureWith()
{
    cmake -S "$root" -B "$work/build-$(basename "$1")" -DKESTRANE_JUCE_DIR="$1" -DKESTRANE_BUILD_TESTS=OFF > "$work/out" 2>&1
    local rc=$?
    tr -s ' \n' ' ' < "$work/out"
    return $rc
}

# section N: the hunks of section N of the patch.
section() { awk -v want="$1" '/^-+$/ && length($0) >= 70 { n++ } n == want { print }' "$patchFile"; }

# takeOut DIR N...: takes sections back out of DIR, in the order given.
takeOut()
{
    local dir=$1 n
    shift
    for n in "$@"; do
        section "$n" | patch -d "$dir" -p1 -R --batch --fuzz=0 --no-backup-if-mismatch > "$work/revert" 2>&1 \
            || { fail "section $n does not come back out: $(cat "$work/revert")"; return 1; }
    done
}

# The stock framework: every fix taken back out, the last first (a later fix
# may rework lines of an earlier one).
copyOf "$work/stock"
takeOut "$work/stock" $(cut -f 1 "$work/sections" | sort -rn)

if out=$(configureWith "$work/stock"); then
    fail "configure accepted a tree without the patch"
else
    case "$out" in
        *"does not carry KESTRANE's current framework fixes"*"\"$firstTitle\""*"git apply --ignore-whitespace"*)
            ok "configure refuses the stock tree, naming \"$firstTitle\"" ;;
        *) fail "configure refused the stock tree without the expected message: $out" ;;
    esac
fi

# Everything but the last fix.
copyOf "$work/partial"
takeOut "$work/partial" "$lastNumber"
if out=$(configureWith "$work/partial"); then
    fail "configure accepted a tree without the last fix"
else
    case "$out" in
        *"\"$lastTitle\""*) ok "configure refuses a tree without the last fix, naming \"$lastTitle\"" ;;
        *) fail "configure refused the tree without the last fix but did not name it: $out" ;;
    esac
fi

# The patched files with CRLF line endings pass the check itself.
copyOf "$work/crlf"
find "$work/crlf" -type f -exec sed -i 's/$/\r/' {} +
cat > "$work/check.cmake" <<CHECK
include("$root/cmake/JucePatch.cmake")
kestrane_check_juce_patch("\${TREE}" "$patchFile" missing)
if(missing)
    message(FATAL_ERROR "\${missing}")
endif()
CHECK
if out=$(cmake -DTREE="$work/crlf" -P "$work/check.cmake" 2>&1); then
    ok "a patched tree with CRLF line endings passes"
else
    fail "a patched tree with CRLF line endings was refused: $out"
fi

# A fix whose context the framework no longer has: the failing fix is named.
# (The last section's first context line is changed, as a new framework
# revision would change the source under it.)
awk -v last="$lastNumber" '
    /^-+$/ && length($0) >= 70 { n++ }
    n == last && /^@@ / { inHunk = 1 }
    n == last && inHunk && !done && /^ ./ { $0 = " a line this framework does not have"; done = 1 }
    { print }' "$patchFile" > "$work/moved.patch"
if out=$("$root/scripts/apply-juce-patch.sh" "$work/stock" "$work/moved.patch" 2>&1); then
    fail "apply-juce-patch accepted a fix whose context is gone"
else
    case "$out" in
        *"the framework fix \"$lastTitle\" (section $lastNumber of moved.patch) does not apply"*)
            ok "apply-juce-patch names \"$lastTitle\"" ;;
        *) fail "apply-juce-patch failed without naming the fix: $out" ;;
    esac
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
