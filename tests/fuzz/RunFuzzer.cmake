# cmake -D FUZZER=<exe> -D CORPUS=<dir> -D DICTIONARY=<file> -D MAX_LEN=<bytes>
#       [-D SECONDS=60] [-D WORKERS=1] -P RunFuzzer.cmake
#
# Runs the state fuzzer for a bounded time on a corpus seeded by the fuzzer
# itself, with a per-input time limit and a memory limit. Fails on any crash,
# leak, timeout, out-of-memory or sanitizer report.
if(NOT SECONDS)
    set(SECONDS 60)
endif()

if(NOT WORKERS)
    set(WORKERS 1)
endif()

set(parallel)

if(WORKERS GREATER 1)
    set(parallel -fork=${WORKERS})
endif()

file(MAKE_DIRECTORY "${CORPUS}")

execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "KESTRANE_FUZZ_SEED_DIR=${CORPUS}"
        "${FUZZER}" "${CORPUS}"
        -max_total_time=${SECONDS}
        -timeout=10
        -rss_limit_mb=2048
        -max_len=${MAX_LEN}
        -dict=${DICTIONARY}
        ${parallel}
        -print_final_stats=1
        "-artifact_prefix=${CORPUS}/../"
    RESULT_VARIABLE result)

if(NOT result EQUAL 0)
    message(FATAL_ERROR "the state fuzzer found a problem (exit ${result}); the input is next to ${CORPUS}")
endif()
