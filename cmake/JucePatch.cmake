# kestrane_check_juce_patch(<tree> <patch> <result-variable>)
#
# Sets the result variable to an empty string when the JUCE tree carries every
# hunk of our framework patch, and otherwise to a description of the first
# hunk it lacks (its section's title, file and position). A hunk counts as
# applied when every line it adds stands as a whole line in the file, unless a
# section takes that line out again (later fixes may rework earlier ones, and
# their context may differ). Line endings do not matter, so a tree with CRLF
# sources passes too. CMake only, so that it runs wherever the plug-in is
# configured, Windows included.
function(kestrane_check_juce_patch tree patchFile resultVar)
    file(READ "${patchFile}" patchText)

    # Lines become list elements: characters that CMake lists treat specially
    # are swapped for markers first (in the tree's files as well).
    macro(kestrane_escape text)
        string(REPLACE "\r" "" ${text} "${${text}}")
        string(REPLACE "\\" "<KB>" ${text} "${${text}}")
        string(REPLACE ";" "<KS>" ${text} "${${text}}")
        string(REPLACE "[" "<KO>" ${text} "${${text}}")
        string(REPLACE "]" "<KC>" ${text} "${${text}}")
    endmacro()

    kestrane_escape(patchText)
    string(REPLACE "\n" ";" lines "${patchText}")

    # Lines that some section takes out (per file): a later fix may replace a
    # line that an earlier one added, so such a line is not looked for.
    set(file "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^\\+\\+\\+ b/([^\t ]+)")
            set(file "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^-" AND NOT line MATCHES "^---")
            string(SUBSTRING "${line}" 1 -1 text)
            string(APPEND "removed_${file}" "\n${text}\n")
        endif()
    endforeach()

    set(title "")
    set(expectTitle FALSE)
    set(file "")
    set(inHunk FALSE)

    foreach(line IN LISTS lines)
        if(inHunk)
            # A blank context line may have lost its leading space.
            if(line STREQUAL "")
                set(line " ")
            endif()

            string(SUBSTRING "${line}" 0 1 kind)
            string(SUBSTRING "${line}" 1 -1 text)

            if(kind STREQUAL "+")
                math(EXPR newLeft "${newLeft} - 1")

                if(NOT DEFINED "content_${file}")
                    if(NOT EXISTS "${tree}/${file}")
                        set(${resultVar} "\"${title}\": ${file} is missing" PARENT_SCOPE)
                        return()
                    endif()

                    file(READ "${tree}/${file}" fileText)
                    kestrane_escape(fileText)
                    set("content_${file}" "\n${fileText}\n")
                endif()

                string(FIND "${content_${file}}" "\n${text}\n" found)

                if(found EQUAL -1)
                    string(FIND "${removed_${file}}" "\n${text}\n" replaced)

                    if(replaced EQUAL -1)
                        set(${resultVar} "\"${title}\": the hunk at ${file}:${hunkLine} is not applied" PARENT_SCOPE)
                        return()
                    endif()
                endif()
            elseif(kind STREQUAL " ")
                math(EXPR oldLeft "${oldLeft} - 1")
                math(EXPR newLeft "${newLeft} - 1")
            elseif(kind STREQUAL "-")
                math(EXPR oldLeft "${oldLeft} - 1")
            endif()

            if(oldLeft LESS_EQUAL 0 AND newLeft LESS_EQUAL 0)
                set(inHunk FALSE)
            endif()
        elseif(line MATCHES "^-------------------------------------------------------+$")
            set(expectTitle TRUE)
        elseif(expectTitle AND NOT line STREQUAL "")
            set(title "${line}")
            set(expectTitle FALSE)
        elseif(line MATCHES "^\\+\\+\\+ b/([^\t ]+)")
            set(file "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^@@ -[0-9]+(,([0-9]+))? \\+([0-9]+)(,([0-9]+))? @@")
            set(oldLeft 1)
            set(newLeft 1)

            if(NOT CMAKE_MATCH_2 STREQUAL "")
                set(oldLeft "${CMAKE_MATCH_2}")
            endif()

            if(NOT CMAKE_MATCH_5 STREQUAL "")
                set(newLeft "${CMAKE_MATCH_5}")
            endif()

            set(hunkLine "${CMAKE_MATCH_3}")
            set(inHunk TRUE)
        endif()
    endforeach()

    set(${resultVar} "" PARENT_SCOPE)
endfunction()
