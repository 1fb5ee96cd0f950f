# Brings in the JUCE framework with our fixes (scripts/juce.patch). By default
# scripts/fetch-juce.sh downloads and patches it once per checkout, into
# build/framework, and every build directory shares that tree. A tree of one's
# own (the route a Windows build takes) is named with KESTRANE_JUCE_DIR and
# must carry the current patch; the configure step checks that either way.

include("${CMAKE_CURRENT_LIST_DIR}/JucePatch.cmake")

set(KESTRANE_JUCE_DIR "" CACHE PATH "A JUCE 8.0.6 tree that carries scripts/juce.patch; empty to fetch one")

set(kestraneJucePatch "${CMAKE_CURRENT_SOURCE_DIR}/scripts/juce.patch")

if(NOT KESTRANE_JUCE_DIR)
    execute_process(
        COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/scripts/fetch-juce.sh" "${CMAKE_CURRENT_SOURCE_DIR}/build/framework"
        OUTPUT_VARIABLE juceDir
        OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE fetchResult)

    if(NOT fetchResult EQUAL 0)
        message(FATAL_ERROR "Could not obtain the JUCE framework (scripts/fetch-juce.sh failed)")
    endif()
else()
    set(juceDir "${KESTRANE_JUCE_DIR}")
endif()

kestrane_check_juce_patch("${juceDir}" "${kestraneJucePatch}" missingFix)

if(missingFix)
    message(FATAL_ERROR
        "The JUCE tree at ${juceDir} does not carry KESTRANE's current framework fixes: "
        "${missingFix}.\n"
        "Apply the patch to an unpatched JUCE 8.0.6 tree, in the tree's top folder: "
        "git apply --ignore-whitespace \"${kestraneJucePatch}\" "
        "(the option lets it apply to sources with CRLF line endings). "
        "Or leave KESTRANE_JUCE_DIR empty to let scripts/fetch-juce.sh fetch and patch one.")
endif()

# A changed patch must lead to a freshly patched tree (or a refusal).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${kestraneJucePatch}"
    "${CMAKE_CURRENT_SOURCE_DIR}/scripts/fetch-juce.sh")

add_subdirectory("${juceDir}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
set(KESTRANE_JUCE_SOURCE_DIR "${juceDir}" CACHE INTERNAL "The JUCE tree in use")
