# Warnings as errors for the plug-in's own code only: the framework's module
# sources are compiled inside the same targets but keep their own settings.

get_target_property(kestraneWarningFlags juce::juce_recommended_warning_flags INTERFACE_COMPILE_OPTIONS)

if(MSVC)
    list(APPEND kestraneWarningFlags /WX)
else()
    list(APPEND kestraneWarningFlags -Werror)
endif()

# kestrane_own_sources(<target> <files>...): adds our sources to a target that
# also compiles framework code, with our warning settings on them alone.
function(kestrane_own_sources target)
    target_sources(${target} PRIVATE ${ARGN})
    set_source_files_properties(${ARGN}
        TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS "${kestraneWarningFlags}")
endfunction()

# For targets that hold only our code (tests, benchmarks).
add_library(kestrane_warnings INTERFACE)
target_compile_options(kestrane_warnings INTERFACE ${kestraneWarningFlags})
