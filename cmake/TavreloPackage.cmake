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

# The Debian changelog names the release: its version must be this
# project's, and its date dates the manual pages (reproducible builds).
execute_process(
    COMMAND dpkg-parsechangelog -l ${PROJECT_SOURCE_DIR}/packaging/changelog -S Version
    OUTPUT_VARIABLE deb_version OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(
    COMMAND dpkg-parsechangelog -l ${PROJECT_SOURCE_DIR}/packaging/changelog -S Timestamp
    OUTPUT_VARIABLE release_epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "^([^-]+)-([^-]+)$" deb_version_parts "${deb_version}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "packaging/changelog is at ${deb_version}, the project at ${PROJECT_VERSION}")
endif()
set(deb_revision ${CMAKE_MATCH_2})
execute_process(COMMAND date -u -d @${release_epoch} +%Y-%m-%d
                OUTPUT_VARIABLE release_date OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

# Where the lab publishes the guide's pictures for software centres.
set(TAVRELO_PUBLIC_URL "https://tavrelo.invalid/agent" CACHE STRING
    "Public address of the agent's page; its screenshots/ hold the guide's pictures")
set(HOMEPAGE ${TAVRELO_PUBLIC_URL})
set(SCREENSHOTS ${TAVRELO_PUBLIC_URL}/screenshots)
set(VERSION ${PROJECT_VERSION})
set(DATE ${release_date})
configure_file(${PROJECT_SOURCE_DIR}/packaging/tavrelo-agent.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/ru.tavrelo.agent.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/ru.tavrelo.agent.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Manual pages made from each program's own --help and --version, so that
# they cannot drift from it, and the compressed changelog. Built by the
# package_docs target (scripts/package.sh), not by default: the test build's
# sanitizer binaries need not run at build time.
find_program(TAVRELO_HELP2MAN help2man)
set(docs_dir ${CMAKE_BINARY_DIR}/packaging)
set(package_docs ${docs_dir}/changelog.Debian.gz)
add_custom_command(
    OUTPUT ${docs_dir}/changelog.Debian.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog
            ${docs_dir}/changelog.Debian
    COMMAND gzip -9nf ${docs_dir}/changelog.Debian
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
    VERBATIM)
foreach(program tavrelo-agent hpcs330pro lightcalc tavrelo-series)
    set(target ${program})
    if(program STREQUAL "hpcs330pro")
        set(target hpcs330pro_command)
    elseif(program STREQUAL "lightcalc")
        set(target lightcalc_command)
    elseif(program STREQUAL "tavrelo-series")
        set(target tavrelo_series_command)
    endif()
    set(include ${PROJECT_SOURCE_DIR}/packaging/man/${program}.h2m)
    add_custom_command(
        OUTPUT ${docs_dir}/${program}.1.gz
        COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 SOURCE_DATE_EPOCH=${release_epoch}
                QT_QPA_PLATFORM=offscreen
                ${TAVRELO_HELP2MAN} --locale=C.UTF-8 --no-info --include=${include}
                --output=${docs_dir}/${program}.1 $<TARGET_FILE:${target}>
        COMMAND gzip -9nf ${docs_dir}/${program}.1
        DEPENDS ${target} ${include}
        VERBATIM)
    list(APPEND package_docs ${docs_dir}/${program}.1.gz)
    install(FILES ${docs_dir}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 OPTIONAL)
endforeach()
add_custom_target(package_docs DEPENDS ${package_docs})
install(FILES ${docs_dir}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavrelo-agent
        OPTIONAL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrelo-agent)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${deb_revision})
set(CPACK_PACKAGE_VENDOR "TAVRELO")
set(CPACK_PACKAGE_CONTACT "TAVRELO lab <lab@tavrelo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "site agent of the TAVRELO lighting lab: spectrometer, Art-Net, lab service")
set(CPACK_PACKAGE_DESCRIPTION
    "Links a Hopoocolor HPCS-330Pro spectrometer and an Art-Net lighting rig to the\n\
TAVRELO lab service (MQTT over TLS, HTTPS). Includes the console commands\n\
hpcs330pro (one measurement), lightcalc (calculation record of a spectrum)\n\
and tavrelo-series (level sweeps and stability runs, lights and spectrometer).\n\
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
