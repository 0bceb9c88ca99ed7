# The Debian package of the agent and its two console commands, made by
# CPack from the release build: scripts/package.sh.
include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/tavrelo-agent.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# Installed disabled: each operator enables it for their own session.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tavrelo-agent.service
        DESTINATION lib/systemd/user)
install(FILES ${PROJECT_SOURCE_DIR}/agent/res/icon.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
        RENAME tavrelo-agent.png)
# Debian looks for a package's documents under its own name.
install(FILES ${PROJECT_SOURCE_DIR}/docs/guide.md ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavrelo-agent)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/img
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavrelo-agent)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrelo-agent)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "TAVRELO")
set(CPACK_PACKAGE_CONTACT "TAVRELO lab <lab@tavrelo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "site agent of the TAVRELO lighting lab: spectrometer, Art-Net, lab service")
set(CPACK_PACKAGE_DESCRIPTION
    "Links a Hopoocolor HPCS-330Pro spectrometer and an Art-Net lighting rig to the\n\
TAVRELO lab service (MQTT over TLS, HTTPS). Includes the console commands\n\
hpcs330pro (one measurement) and lightcalc (calculation record of a spectrum).\n\
The serial port opens without root for members of the group dialout.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# The shared libraries the binaries link come from dpkg-shlibdeps. What they
# only use at run time is added by hand: a Secret Service for the broker
# password (QtKeychain talks to it over D-Bus) and the colour emoji font
# that draws the status dots.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gnome-keyring | kwalletmanager | keepassxc, fonts-noto-color-emoji, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
include(CPack)
