#!/usr/bin/env bash
# check-vst3-validator.sh VALIDATOR BUNDLE MODE
#
# Runs Steinberg's VST3 validator on the plug-in bundle in one of its modes and
# checks its report against what KESTRANE is known to give:
#   normal     the default run
#   local      -l: a fresh plug-in instance for every test
#   extensive  -e: adds every speaker arrangement and automation variant
#
# The only failure allowed is "Scan Programs": the plug-in's single program has
# an empty name, which the validator flags but the product requires. Any other
# failed test, an error line of another kind, a crash, or a different number of
# tests (a test that no longer runs, or one the plug-in now enters) fails.
set -uo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 VALIDATOR BUNDLE normal|local|extensive" >&2
    exit 2
fi

validator=$1
bundle=$2
mode=$3

case "$mode" in
    normal)    args=();    expectedTests=47 ;;
    local)     args=(-l);  expectedTests=47 ;;
    extensive) args=(-e);  expectedTests=537 ;;
    *) echo "check-vst3-validator: unknown mode '$mode'" >&2; exit 2 ;;
esac

expectedFailures="Scan Programs"
expectedError='ERROR: Programlist 000->Program 000: has no name!!!'
# The validator's exit code when at least one test failed; a crash gives another.
failedExit=255

report=$(mktemp)
trap 'rm -f "$report"' EXIT

"$validator" "${args[@]}" "$bundle" > "$report" 2>&1
rc=$?

problems=()

# A test's report starts with "[Name]" and ends with "[Succeeded]" or
# "[XXXXXXX Failed]"; the summary reads "Result: P tests passed, F tests failed".
summary=$(grep -E '^Result: [0-9]+ tests passed, [0-9]+ tests failed$' "$report" | tail -n 1)
passed=$(printf '%s\n' "$summary" | awk '{ print $2 }')
failed=$(printf '%s\n' "$summary" | awk '{ print $5 }')
succeededMarks=$(grep -c '^\[Succeeded\]$' "$report")
failedMarks=$(grep -c '^\[XXXXXXX Failed\]$' "$report")
failedNames=$(awk '/^\[/ && !/^\[Succeeded\]$/ && !/^\[XXXXXXX Failed\]$/ { name = substr($0, 2, length($0) - 2) }
                   /^\[XXXXXXX Failed\]$/ { print name }' "$report" | sort)
errors=$(grep -E '^(ERROR|Error|error)' "$report" | sort -u)

if [ -z "$summary" ]; then
    problems+=("no result line: the validator did not finish (exit code $rc)")
else
    total=$((passed + failed))
    [ "$total" -eq "$expectedTests" ] \
        || problems+=("ran $total tests, expected $expectedTests")
    [ "$succeededMarks" -eq "$passed" ] && [ "$failedMarks" -eq "$failed" ] \
        || problems+=("per-test results ($succeededMarks passed, $failedMarks failed) disagree with the summary")
fi

[ "$rc" -eq "$failedExit" ] \
    || problems+=("exit code $rc, expected $failedExit (the one expected failure)")

[ "$failedNames" = "$expectedFailures" ] \
    || problems+=("failed tests: [$(printf '%s' "$failedNames" | paste -sd '|' -)], expected [$expectedFailures]")

[ "$errors" = "$expectedError" ] \
    || problems+=("error lines differ from the expected one: $(printf '%s' "$errors" | paste -sd '|' -)")

if [ ${#problems[@]} -ne 0 ]; then
    cat "$report"
    echo
    echo "check-vst3-validator ($mode):"
    printf '  %s\n' "${problems[@]}"
    exit 1
fi

echo "check-vst3-validator ($mode): $total tests, $passed passed, 1 expected failure ($expectedFailures)"
