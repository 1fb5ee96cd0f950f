# Brings in the JUCE framework: downloaded and patched by scripts/fetch-juce.sh
# into the build tree (or taken from KESTRANE_JUCE_DIR, e.g. on Windows, where
# that tree must carry scripts/juce.patch too).

set(KESTRANE_JUCE_DIR "" CACHE PATH "An unpacked, patched JUCE 8.0.x tree; empty to fetch one")

if(NOT KESTRANE_JUCE_DIR)
    execute_process(
        COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/scripts/fetch-juce.sh" "${CMAKE_BINARY_DIR}/_deps"
        OUTPUT_VARIABLE juceDir
        OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE fetchResult)

    if(NOT fetchResult EQUAL 0)
        message(FATAL_ERROR "Could not obtain the JUCE framework (scripts/fetch-juce.sh failed)")
    endif()
else()
    set(juceDir "${KESTRANE_JUCE_DIR}")
endif()

# A changed patch must lead to a fresh framework tree.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/scripts/juce.patch"
    "${CMAKE_CURRENT_SOURCE_DIR}/scripts/fetch-juce.sh")

add_subdirectory("${juceDir}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
set(KESTRANE_JUCE_SOURCE_DIR "${juceDir}" CACHE INTERNAL "The JUCE tree in use")
