# Fails when a source file of the core library (spn/) or of the six programs and their shared
# code (demo/, text/, raw/, tools/) includes a header of the study library (study/) or of
# spnlab (lab/): the programs must build from the core alone.
#
#   cmake -DSOURCE_DIR=<checkout> -P cmake/check-core-includes.cmake

set(offending "")
foreach(dir IN ITEMS spn demo text raw tools)
    file(GLOB_RECURSE sources "${SOURCE_DIR}/${dir}/*.cpp" "${SOURCE_DIR}/${dir}/*.hpp"
        "${SOURCE_DIR}/${dir}/*.in")
    foreach(source IN LISTS sources)
        file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](study|lab)/")
        foreach(line IN LISTS lines)
            file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
            string(STRIP "${line}" line)
            list(APPEND offending "${name}: ${line}")
        endforeach()
    endforeach()
endforeach()
if(offending)
    list(JOIN offending "\n  " shown)
    message(FATAL_ERROR "the core and the programs must not include the study library or "
        "spnlab's code:\n  ${shown}")
endif()
