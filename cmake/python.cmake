# The Python module spn (python/): the study library from Python, each result the dictionary of
# spnlab's JSON. Built when the interpreter's headers, NumPy and pybind11 are there (Debian's
# python3-dev, python3-numpy and python3-pybind11), as SPN_PYTHON asks by default; otherwise
# a message says what is missing, and the tests that import the module are skipped with it.
#
# Sets spn_python_built, spn_python_missing (why it is not built), Python_EXECUTABLE and
# SPN_PYTHON_INSTALL_DIR.

option(SPN_PYTHON "Build the Python module spn when python3-dev, python3-numpy and python3-pybind11 are installed" ON)
set(spn_python_built OFF)
set(spn_python_missing "")

function(spn_python_not_built why)
    message(STATUS "Python module spn: not built: ${why}")
    set(spn_python_missing "${why}" PARENT_SCOPE)
endfunction()

if(NOT SPN_PYTHON)
    spn_python_not_built("SPN_PYTHON is OFF")
    return()
endif()
# The interpreter loads no sanitizer's runtime, and a cross build has no interpreter to run.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    spn_python_not_built("a build with sanitizers, whose runtime the interpreter does not load")
    return()
endif()
if(CMAKE_CROSSCOMPILING)
    spn_python_not_built("a cross build, whose interpreter this machine cannot run")
    return()
endif()

# The interpreter: Python_EXECUTABLE when given, else the first python3 on the PATH that imports
# NumPy, else Debian's own. The first python3 on the PATH may be one of pyenv's or of a virtual
# environment, without the NumPy that python3-numpy installs for /usr/bin/python3.
if(NOT DEFINED Python_EXECUTABLE)
    find_program(spn_path_python3 NAMES python3 NO_CACHE)
    foreach(candidate IN ITEMS ${spn_path_python3} /usr/bin/python3)
        execute_process(COMMAND ${candidate} -c "import numpy"
            RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
        if(status EQUAL 0)
            set(Python_EXECUTABLE ${candidate} CACHE FILEPATH
                "the Python interpreter the module spn is built for")
            break()
        endif()
    endforeach()
endif()
find_package(Python 3 COMPONENTS Interpreter Development.Module NumPy)
if(NOT Python_FOUND)
    spn_python_not_built("no Python interpreter with its headers and NumPy (python3-dev, python3-numpy)")
    return()
endif()
# pybind11's package finds the interpreter the way found above.
set(PYBIND11_FINDPYTHON ON)
find_package(pybind11 2.6 CONFIG QUIET)
if(NOT pybind11_FOUND)
    spn_python_not_built("pybind11 is not installed (python3-pybind11)")
    return()
endif()

# Where cmake --install puts the module, under the install prefix: the interpreter's own
# package directory there. Debian's interpreter reads lib/python3.X/dist-packages under both
# /usr (the .deb) and /usr/local, where others read site-packages.
if(NOT DEFINED SPN_PYTHON_INSTALL_DIR)
    execute_process(COMMAND ${Python_EXECUTABLE} -c [[
import sysconfig
path = sysconfig.get_path("platlib", "posix_prefix", vars={"platbase": "", "base": ""})
if "deb_system" in sysconfig.get_scheme_names():
    path = path.replace("site-packages", "dist-packages")
print(path.lstrip("/"))
]]
        OUTPUT_VARIABLE spn_platlib OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(SPN_PYTHON_INSTALL_DIR "${spn_platlib}" CACHE STRING
        "where the Python module spn is installed, under the install prefix")
endif()

# The module is a shared object: the libraries it links are compiled position-independent,
# their calls within the library bound directly as they are in the programs.
foreach(library IN ITEMS spn_core spn_study spn_results)
    set_target_properties(${library} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_options(${library} PRIVATE -fno-semantic-interposition)
endforeach()
set(spn_python_built ON)
message(STATUS "Python module spn: built for ${Python_EXECUTABLE} (Python ${Python_VERSION}, NumPy ${Python_NumPy_VERSION}, pybind11 ${pybind11_VERSION}), installed into ${SPN_PYTHON_INSTALL_DIR}")
