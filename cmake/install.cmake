# Installation and packages.
#
# cmake --install puts the six programs and spnlab in bin/, the core libraries in lib/
# (libspn_core.a, the pure core, and libspn.a, its files and pipeline) with their headers in
# include/spn/ and the study libraries beside them (libspn_study.a, libspn_study_files.a, the
# histogram of files, and libspn_class.a, a class's exercises, which needs libsodium) with
# their headers in include/study/, a CMake package (find_package(spn), targets spn::core,
# spn::spn, spn::study, spn::study_files and spn::class) and
# pkg-config files for them (spn.pc, spn-study.pc), a manual page for each program, the
# sample configuration files and, when it is built, the Python module spn in the interpreter's
# package directory (python/CMakeLists.txt). CPack makes a .tar.gz and a .deb of the same tree.
# The tests build nothing that is installed.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Programs.
install(TARGETS sealdemo textseal textunseal rawseal rawunseal fixedseal spnlab
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The libraries and their headers. The targets name include/ as their installed include
# directory; follow CMAKE_INSTALL_INCLUDEDIR when it was set to something else.
if(NOT CMAKE_INSTALL_INCLUDEDIR STREQUAL "include")
    foreach(library IN ITEMS spn_core spn_study)
        get_target_property(include_dirs ${library} INTERFACE_INCLUDE_DIRECTORIES)
        string(REPLACE "$<INSTALL_INTERFACE:include>"
            "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>" include_dirs "${include_dirs}")
        set_target_properties(${library} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${include_dirs}")
    endforeach()
endif()
set_target_properties(spn_core PROPERTIES EXPORT_NAME core)
set_target_properties(spn_study PROPERTIES EXPORT_NAME study)
set_target_properties(spn_study_files PROPERTIES EXPORT_NAME study_files)
set(spn_installed_libraries spn_core spn spn_study spn_study_files)
set(SPN_CLASS_LIBS "")
set(SPN_CLASS_REQUIRES "")
if(SPN_CLASS)
    set_target_properties(spn_class PROPERTIES EXPORT_NAME class)
    list(APPEND spn_installed_libraries spn_class)
    set(SPN_CLASS_LIBS " -lspn_class")
    set(SPN_CLASS_REQUIRES "Requires.private: libsodium\n")
endif()
install(TARGETS ${spn_installed_libraries} EXPORT spnTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(library IN ITEMS spn study)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${library}/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${library}
        FILES_MATCHING PATTERN "*.hpp")
endforeach()

# CMake package: lib/cmake/spn/spnConfig.cmake, its version file and the exported target.
set(spn_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/spn)
set(spn_generated_dir ${PROJECT_BINARY_DIR}/package)
install(EXPORT spnTargets
    NAMESPACE spn::
    FILE spnTargets.cmake
    DESTINATION ${spn_package_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/spnConfig.cmake.in
    ${spn_generated_dir}/spnConfig.cmake
    INSTALL_DESTINATION ${spn_package_dir})
write_basic_package_version_file(${spn_generated_dir}/spnConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
install(FILES ${spn_generated_dir}/spnConfig.cmake ${spn_generated_dir}/spnConfigVersion.cmake
    DESTINATION ${spn_package_dir})

# pkg-config file. Its paths are taken relative to the file's own directory, so that the
# installed tree (and the unpacked .tar.gz) can be moved.
set(spn_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(SPN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
    set(SPN_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
    file(RELATIVE_PATH spn_pc_up "/prefix/${spn_pc_dir}" "/prefix")
    string(REGEX REPLACE "/$" "" spn_pc_up "${spn_pc_up}")
    set(SPN_PC_PREFIX "\${pcfiledir}/${spn_pc_up}")
    set(SPN_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(SPN_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
    set(SPN_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
foreach(pc IN ITEMS spn spn-study)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${spn_generated_dir}/${pc}.pc @ONLY)
    install(FILES ${spn_generated_dir}/${pc}.pc DESTINATION ${spn_pc_dir})
endforeach()

# Manual pages. sealdemo's and fixedseal's pages state the key and tables this build gives
# them, written the way the pages show them: the key as 0x and four upper-case digits, a
# table as its entries separated by commas and blanks.
function(spn_man_key var value)
    string(REGEX REPLACE "^0[xX]" "" digits "${value}")
    string(REGEX REPLACE "^0+" "" digits "${digits}")
    string(TOUPPER "${digits}" digits)
    string(LENGTH "${digits}" length)
    while(length LESS 4)
        string(PREPEND digits "0")
        math(EXPR length "${length} + 1")
    endwhile()
    string(SUBSTRING "${digits}" 0 2 k0)
    string(SUBSTRING "${digits}" 2 2 k1)
    set(${var}_KEY "0x${digits}" PARENT_SCOPE)
    set(${var}_K0 "0x${k0}" PARENT_SCOPE)
    set(${var}_K1 "0x${k1}" PARENT_SCOPE)
endfunction()

function(spn_man_table var value)
    string(REPLACE "," ";" entries "${value}")
    set(shown "")
    foreach(entry IN LISTS entries)
        string(STRIP "${entry}" entry)
        math(EXPR entry "${entry}")
        list(APPEND shown "${entry}")
    endforeach()
    list(JOIN shown ", " shown)
    set(${var} "${shown}" PARENT_SCOPE)
endfunction()

spn_man_key(SPN_MAN_SEALDEMO "${SEALDEMO_KEY}")
spn_man_table(SPN_MAN_SEALDEMO_SUBST "${SEALDEMO_SUBST}")
spn_man_table(SPN_MAN_SEALDEMO_PERM "${SEALDEMO_PERM}")
spn_man_key(SPN_MAN_FIXEDSEAL "${FIXEDSEAL_KEY}")
spn_man_table(SPN_MAN_FIXEDSEAL_SUBST "${FIXEDSEAL_SUBST}")
spn_man_table(SPN_MAN_FIXEDSEAL_PERM "${FIXEDSEAL_PERM}")

set(spn_man_pages "")
foreach(program IN ITEMS sealdemo textseal textunseal rawseal rawunseal fixedseal spnlab)
    configure_file(${PROJECT_SOURCE_DIR}/man/${program}.1.in ${PROJECT_BINARY_DIR}/man/${program}.1
        @ONLY)
    list(APPEND spn_man_pages ${PROJECT_BINARY_DIR}/man/${program}.1)
endforeach()
install(FILES ${spn_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The sample configuration of the pages' examples.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
    PATTERN "*.sh" EXCLUDE)

# Packages: cpack -G TGZ and cpack -G DEB in the build directory.
set(SPN_PACKAGE_CONTACT "spn developers <spn@example.org>" CACHE STRING
    "Maintainer named in the packages")
set(CPACK_PACKAGE_NAME spn)
set(CPACK_PACKAGE_VENDOR "spn developers")
set(CPACK_PACKAGE_CONTACT "${SPN_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "one-byte substitution-permutation teaching cipher and its file tools")
# One paragraph, in lines short enough for the .deb's control file.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "A small C++ library, spn, and six programs built on it: textseal and\n"
    "textunseal encipher and decipher files with a key and tables read from\n"
    "text files, rawseal and rawunseal do the same with raw binary files,\n"
    "fixedseal enciphers with a key and tables fixed when it is built, and\n"
    "sealdemo shows one byte going through the cipher and back. A seventh,\n"
    "spnlab, makes configurations for them and shows what their ciphers do\n"
    "to a byte, step by step or as a table of all 256 bytes. A Python module,\n"
    "spn, gives its results in Python (when the build had Python's headers).\n"
    "This is a teaching cipher: a 16-bit key, and every byte enciphered on\n"
    "its own. It protects nothing of value.")
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library is static; the programs need only the C and C++ runtime libraries, which
# dpkg-shlibdeps names when it is installed.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Python module loads in the interpreter of the version it was built for, with NumPy; the
# programs need neither, so the package recommends them rather than depends on them.
if(spn_python_built)
    math(EXPR spn_python_next "${Python_VERSION_MINOR} + 1")
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
        "python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}), python3 (<< ${Python_VERSION_MAJOR}.${spn_python_next}), python3-numpy")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
