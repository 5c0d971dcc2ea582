# What `cmake --install` lays out, and the Debian packages CPack makes of it.
#
#   bin/                    qorSendM, cfgQorEmail (stripped)
#   lib/qoremail/           the modules opened on demand (TLS, crypto, window)
#   share/qoremail/         language files, examples/
#   share/man/man1/         manual pages
#   share/doc/qoremail/     README, copyright, changelog
#   lib/debug/.build-id/    debug information, kept apart, found by build-id
#
# Components: "qoremail" (the programs), "window" (the FLTK module, which only a window needs)
# and "dbgsym" (the debug information). A plain `cmake --install` installs all three.
include(GNUInstallDirs)

set(QOR_PKG qoremail)
set(QOR_MODULE_DIR lib/${QOR_PKG})
set(QOR_DATA_DIR ${CMAKE_INSTALL_DATADIR}/${QOR_PKG})
set(QOR_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc)
option(QOR_INSTALL_STRIP "Strip installed binaries, debug information kept apart" ON)

install(TARGETS qorSendM cfgQorEmail RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT qoremail)
install(TARGETS qorssl qorcrypto LIBRARY DESTINATION ${QOR_MODULE_DIR} COMPONENT qoremail)
install(TARGETS qorui LIBRARY DESTINATION ${QOR_MODULE_DIR} COMPONENT window)

file(GLOB _lng CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/lang/*.lng)
install(FILES ${_lng} DESTINATION ${QOR_DATA_DIR} COMPONENT qoremail)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${QOR_DATA_DIR}/examples
        COMPONENT qoremail)

# Manual pages and changelogs go compressed, as man and Debian expect; -n keeps them reproducible.
find_program(QOR_GZIP gzip REQUIRED)
set(_gz "")
foreach(_page qorSendM.1 cfgQorEmail.1)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${_page}.gz
                     COMMAND ${QOR_GZIP} -9nc ${CMAKE_BINARY_DIR}/${_page} > ${_page}.gz
                     DEPENDS ${CMAKE_BINARY_DIR}/${_page} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  list(APPEND _gz ${CMAKE_BINARY_DIR}/${_page}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/${_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT qoremail)
endforeach()
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.Debian.gz
                   COMMAND ${QOR_GZIP} -9nc ${CMAKE_CURRENT_LIST_DIR}/changelog > changelog.Debian.gz
                   DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
list(APPEND _gz ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
add_custom_target(qor_compressed_docs ALL DEPENDS ${_gz})

# Every package carries its own copyright and changelog, as Debian asks; a plain install (no
# component named) needs them once only.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/changelog.Debian.gz
        DESTINATION ${QOR_DOC_DIR}/${QOR_PKG} COMPONENT qoremail)
foreach(_c window dbgsym mta)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/changelog.Debian.gz
          DESTINATION ${QOR_DOC_DIR}/${QOR_PKG}-${_c} COMPONENT ${_c} EXCLUDE_FROM_ALL)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${QOR_DOC_DIR}/${QOR_PKG}
        COMPONENT qoremail)
# qoremail-mta: qorSendM in sendmail's place, for cron, mail(1), git send-email and all that
# hand a message to /usr/sbin/sendmail; started under that name it is the sendmail interface.
install(CODE "set(_p \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
file(MAKE_DIRECTORY \"\${_p}/sbin\" \"\${_p}/bin\")
file(CREATE_LINK ../bin/qorSendM \"\${_p}/sbin/sendmail\" SYMBOLIC)
file(CREATE_LINK qorSendM \"\${_p}/bin/mailq\" SYMBOLIC)
file(MAKE_DIRECTORY \"\${_p}/share/man/man1\" \"\${_p}/share/man/man8\")
file(CREATE_LINK qorSendM.1.gz \"\${_p}/share/man/man1/mailq.1.gz\" SYMBOLIC)
file(CREATE_LINK ../man1/qorSendM.1.gz \"\${_p}/share/man/man8/sendmail.8.gz\" SYMBOLIC)"
        COMPONENT mta EXCLUDE_FROM_ALL)
# The queue's flush, as a systemd user timer that each user enables (off until then).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/systemd/qoremail-flush.service
              ${CMAKE_CURRENT_LIST_DIR}/systemd/qoremail-flush.timer
        DESTINATION lib/systemd/user COMPONENT qoremail)

# Stripping happens on the installed copy; the debug information is taken from the build tree's
# unstripped file, so each component's install step needs only its own files.
if(QOR_INSTALL_STRIP)
  # Each entry: installed path (under the prefix) ">" the build tree's file.
  set(_core "${CMAKE_INSTALL_BINDIR}/qorSendM>$<TARGET_FILE:qorSendM>"
            "${CMAKE_INSTALL_BINDIR}/cfgQorEmail>$<TARGET_FILE:cfgQorEmail>"
            "${QOR_MODULE_DIR}/libqorssl.so>$<TARGET_FILE:qorssl>"
            "${QOR_MODULE_DIR}/libqorcrypto.so>$<TARGET_FILE:qorcrypto>")
  set(_win "${QOR_MODULE_DIR}/libqorui.so>$<TARGET_FILE:qorui>")
  string(JOIN "|" _core_s ${_core})
  string(JOIN "|" _all_s ${_core} ${_win})
  foreach(_step "qoremail strip ${_core_s}" "window strip ${_win}" "dbgsym debug ${_all_s}")
    separate_arguments(_step UNIX_COMMAND "${_step}")
    list(GET _step 0 _comp)
    list(GET _step 1 _mode)
    list(GET _step 2 _files)
    install(CODE "set(QOR_STRIP \"${CMAKE_STRIP}\")
set(QOR_OBJCOPY \"${CMAKE_OBJCOPY}\")
set(QOR_READELF \"${CMAKE_READELF}\")
set(QOR_MODE ${_mode})
set(QOR_FILES \"${_files}\")
include(\"${CMAKE_CURRENT_LIST_DIR}/SplitDebug.cmake\")" COMPONENT ${_comp})
  endforeach()
endif()

# Debian packages: `scripts/package` runs cpack in the build tree.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QOR_PKG})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "qorEmail maintainers")
set(CPACK_PACKAGE_CONTACT "qorEmail maintainers <maintainers@users.noreply.c-seed-80b5a75d.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL qoremail window dbgsym mta)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(_v "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

set(CPACK_DEBIAN_QOREMAIL_PACKAGE_NAME ${QOR_PKG})
set(CPACK_DEBIAN_QOREMAIL_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_QOREMAIL_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/postrm)
# media-types: /etc/mime.types names the attachments' content types.
set(CPACK_DEBIAN_QOREMAIL_PACKAGE_RECOMMENDS "${QOR_PKG}-window (= ${_v}), media-types, libidn2-0")
string(JOIN "\n" CPACK_COMPONENT_QOREMAIL_DESCRIPTION
    "batch mail sender driven by command files"
    "qorSendM sends one e-mail per run, described by a command file of tagged"
    "lines: recipients, subject, text, HTML templates with variables and"
    "repeated rows, inline images and attachments. It speaks SMTP with"
    "STARTTLS or implicit TLS, several login methods and SOCKS or HTTP proxies,"
    "and suits cron jobs and scripts."
    "cfgQorEmail edits the configuration both programs share, from the terminal"
    "or, with the ${QOR_PKG}-window package, in a window.")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME ${QOR_PKG}-window)
set(CPACK_DEBIAN_WINDOW_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "${QOR_PKG} (= ${_v})")
string(JOIN "\n" CPACK_COMPONENT_WINDOW_DESCRIPTION
    "windows for the qorEmail batch mail sender"
    "The FLTK module that shows qorSendM's send window (/STAT), its message"
    "boxes and cfgQorEmail's configuration window when a display is there."
    "Without it both programs work from the terminal.")

set(CPACK_DEBIAN_DBGSYM_PACKAGE_NAME ${QOR_PKG}-dbgsym)
set(CPACK_DEBIAN_DBGSYM_PACKAGE_SECTION debug)
set(CPACK_DEBIAN_DBGSYM_PACKAGE_DEPENDS "${QOR_PKG} (= ${_v})")
string(JOIN "\n" CPACK_COMPONENT_DBGSYM_DESCRIPTION
    "debug symbols for qoremail"
    "Debug information of the qoremail programs and modules, found by the"
    "debugger through their build-id.")

set(CPACK_DEBIAN_MTA_PACKAGE_NAME ${QOR_PKG}-mta)
set(CPACK_DEBIAN_MTA_PACKAGE_DEPENDS "${QOR_PKG} (= ${_v})")
set(CPACK_DEBIAN_MTA_PACKAGE_PROVIDES mail-transport-agent)
set(CPACK_DEBIAN_MTA_PACKAGE_CONFLICTS mail-transport-agent)
set(CPACK_DEBIAN_MTA_PACKAGE_REPLACES mail-transport-agent)
set(CPACK_DEBIAN_MTA_PACKAGE_ARCHITECTURE all)
string(JOIN "\n" CPACK_COMPONENT_MTA_DESCRIPTION
    "qorSendM as the system's sendmail"
    "Links /usr/sbin/sendmail and /usr/bin/mailq to qorSendM, so cron, mail(1),"
    "git send-email and every program that hands a message to sendmail send it"
    "through the configured server and qorSendM's queue. It takes the place of"
    "any other mail transport agent.")

include(CPack)
