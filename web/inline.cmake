# Writes the page's shell for emcc: shell.html with the page's script, app.js, in place of its
# "/* app.js */" line, so that the page is one file.
#
# Usage: cmake -DSHELL=shell.html -DSCRIPT=app.js -DOUTPUT=FILE -P inline.cmake
file(READ "${SHELL}" shell)
file(READ "${SCRIPT}" script)
string(FIND "${shell}" "/* app.js */" at)
if(at LESS 0)
    message(FATAL_ERROR "${SHELL} has no /* app.js */ line for the script")
endif()
string(REPLACE "/* app.js */" "${script}" shell "${shell}")
file(WRITE "${OUTPUT}" "${shell}")
