# The Debian package: `cmake --build <build> --target package` (cpack -G DEB in the build folder)
# makes dorvik_<version>_amd64.deb.
#
# The setup folder is /opt/dorvik, root's: the programs find each other beside their executables,
# and, run from there, their settings in /var/lib/dorvik, the service's files in /var/lib/dorvik/dvsc
# and the logs in /var/log/dorvik (the maintainer scripts make those folders). The unit
# dvservice.service is installed but not enabled; it runs the scheduler as the system user dorvik,
# who may write only the service's files and the logs.
# Dependencies come from the shared libraries the programs link (dpkg-shlibdeps), plus what the
# maintainer scripts and the connection use by name.
install(TARGETS uloha RUNTIME DESTINATION opt/dorvik)
install(TARGETS dvsc RUNTIME DESTINATION opt/dorvik/dvsc)
if(TARGET dorvik)
  install(TARGETS dorvik RUNTIME DESTINATION opt/dorvik)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/dorvik.desktop DESTINATION usr/share/applications)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/dvservice.service DESTINATION lib/systemd/system)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/copyright ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION usr/share/doc/dorvik)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/lintian-overrides DESTINATION usr/share/lintian/overrides
        RENAME dorvik)
# Debian keeps a package's changelog compressed, without a time stamp in the gzip header.
set(dorvik_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
execute_process(COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/linux/changelog OUTPUT_FILE ${dorvik_changelog}
                COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/linux/changelog)
install(FILES ${dorvik_changelog} DESTINATION usr/share/doc/dorvik)

set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dorvik)
set(CPACK_PACKAGE_VENDOR dorvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reminders and database backups for a repair shop's SQL Server")
set(CPACK_PACKAGE_DESCRIPTION [=[dorvik automates a repair-shop program's SQL Server database: it reminds
the staff of repair orders and devices whose deadlines approach, by e-mail and
in the host program's chat, and backs the database up on a schedule. The
package holds the task runner, the scheduler service (systemd unit
dvservice.service) and the setup tool, in /opt/dorvik.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "dorvik developers <dorvik@dorvik.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# adduser and odbcinst for the maintainer scripts; the FreeTDS driver and libcurl (mail, the
# update's downloads, 7.85 for CURLOPT_PROTOCOLS_STR) are loaded by their names, out of
# dpkg-shlibdeps' sight.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, odbcinst, tdsodbc, libcurl4 (>= 7.85.0)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/linux/preinst ${CMAKE_SOURCE_DIR}/packaging/linux/postinst
    ${CMAKE_SOURCE_DIR}/packaging/linux/prerm
    ${CMAKE_SOURCE_DIR}/packaging/linux/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

if(DORVIK_TESTS)
  # Installs, upgrades (also from the older layout in /opt/dorvik) and removes the package inside a
  # mount namespace whose system folders are overlays (the machine's own root stays untouched),
  # checks that the user dorvik can write nothing root runs or trusts, lints it and verifies the unit.
  add_test(NAME LinuxPackage.InstallUpgradeRemove
           COMMAND bash ${CMAKE_SOURCE_DIR}/packaging/linux/package_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(LinuxPackage.InstallUpgradeRemove PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600 RUN_SERIAL ON)
endif()
