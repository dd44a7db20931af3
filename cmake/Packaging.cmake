# What `cmake --install` adds besides the programs (their manual pages and the
# guide), and the Debian package: `cpack -G DEB` in the build folder.
include(GNUInstallDirs)
# The pages in man/; tests/packaging checks the same list.
set(VEX_MAN_PAGES vexlor.1 vexset.1 vexconv.1)
add_subdirectory(${PROJECT_SOURCE_DIR}/man ${PROJECT_BINARY_DIR}/man)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The systemd units of a nightly run, to copy and adapt (README.md shows how).
set(VEX_SYSTEMD_EXAMPLES ${PROJECT_SOURCE_DIR}/cmake/examples/vexlor@.service
                         ${PROJECT_SOURCE_DIR}/cmake/examples/vexlor@.timer)
install(FILES ${VEX_SYSTEMD_EXAMPLES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The licence as Debian's machine-readable copyright file: LICENSE's text
# after its copyright line, each line indented, blank lines as " .".
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE vex_license_lines)
set(VEX_LICENSE_BODY "")
set(vex_in_body OFF)
foreach(line IN LISTS vex_license_lines)
  if(line MATCHES "^Copyright ")
    set(vex_in_body ON)
  elseif(vex_in_body)
    if(line STREQUAL "")
      string(APPEND VEX_LICENSE_BODY " .\n")
    else()
      string(APPEND VEX_LICENSE_BODY " ${line}\n")
    endif()
  endif()
endforeach()
string(REGEX REPLACE "^ \\.\n" "" VEX_LICENSE_BODY "${VEX_LICENSE_BODY}")
string(REGEX REPLACE "\n$" "" VEX_LICENSE_BODY "${VEX_LICENSE_BODY}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
# The package's history, compressed reproducibly as Debian's tools expect.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.Debian.gz
                   COMMAND ${VEX_GZIP} -9nc ${PROJECT_SOURCE_DIR}/cmake/changelog.Debian > ${PROJECT_BINARY_DIR}/changelog.Debian.gz
                   DEPENDS ${PROJECT_SOURCE_DIR}/cmake/changelog.Debian
                   COMMENT "Compressing the Debian changelog")
add_custom_target(debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The changelog and lintian's overrides belong to the package only: cpack
# adds them to its staging tree (cmake/DebianFiles.cmake).
set(CPACK_VEX_CHANGELOG ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
set(CPACK_VEX_LINTIAN_OVERRIDES ${PROJECT_SOURCE_DIR}/cmake/lintian-overrides)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexlor)
set(CPACK_PACKAGE_VENDOR "Vexlor project")
set(CPACK_PACKAGE_CONTACT "Vexlor maintainers <maintainers@vexlor.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keep a Corvane bulletin board's message base in trim")
# Lines of the long description as Debian shows them (under 80 columns).
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "Three programs for the sysop of a Corvane bulletin board. They read and"
       "write the board's files byte for byte as the DOS originals did."
       " - vexlor: the unattended nightly deletion run; marks old messages,"
       "   received private mail and each area's surplus as deleted in the"
       "   message index, and writes a run report and an error log."
       " - vexset: the full-screen editor of each area's deletion rules."
       " - vexconv: converts a release 1.0 settings file to release 1.1."
       "See vexlor(1), vexset(1), vexconv(1) and /usr/share/doc/vexlor/README.md.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Strip leaves the compiler's .comment notes; Debian's packages drop them.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/StripComments.cmake
                            ${PROJECT_SOURCE_DIR}/cmake/DebianFiles.cmake)
set(CPACK_VEX_STRIP ${CMAKE_STRIP})
# Folders the package makes get the usual modes whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs really link, found by dpkg-shlibdeps (dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# A source package holds the sources, not the build folders or the history.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build[^/]*/" "/\\.cache/")
include(CPack)
