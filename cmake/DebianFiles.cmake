# Run by cpack on its staging tree before it packs: the files only a Debian
# package has (its changelog and lintian's overrides), so that a plain
# `cmake --install --prefix` does not put them under the prefix.
set(vex_root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(vex_docdir "${vex_root}/share/doc/vexlor")
set(vex_overrides "${vex_root}/share/lintian/overrides")
file(MAKE_DIRECTORY "${vex_docdir}" "${vex_overrides}")
file(COPY_FILE "${CPACK_VEX_CHANGELOG}" "${vex_docdir}/changelog.Debian.gz")
file(COPY_FILE "${CPACK_VEX_LINTIAN_OVERRIDES}" "${vex_overrides}/vexlor")
# Modes as the install step gives them, whatever the builder's umask.
file(CHMOD "${vex_docdir}/changelog.Debian.gz" "${vex_overrides}/vexlor"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(CHMOD "${vex_root}/share/lintian" "${vex_overrides}"
     PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
