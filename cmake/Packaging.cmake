# Installation and packages: `cmake --install BUILD` puts the programs and the desktop's files
# in place; `cpack` (run by scripts/package.sh) makes a Debian package on Linux and a disk image
# holding trimora.app on macOS.
include(GNUInstallDirs)

if(APPLE AND TARGET trimora)
  # The disk image holds the bundle alone: the command line travels inside it, next to the
  # application, and macdeployqt copies the Qt frameworks both need into the bundle.
  install(TARGETS trimora BUNDLE DESTINATION .)
  install(TARGETS trimora-cli RUNTIME DESTINATION trimora.app/Contents/MacOS)
  find_program(TRIMORA_MACDEPLOYQT macdeployqt
    HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" "${QT6_INSTALL_PREFIX}/bin" REQUIRED)
  install(CODE "
    set(app \"\${CMAKE_INSTALL_PREFIX}/trimora.app\")
    execute_process(COMMAND \"${TRIMORA_MACDEPLOYQT}\" \"\${app}\"
                            \"-executable=\${app}/Contents/MacOS/trimora-cli\" -always-overwrite
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR \"macdeployqt failed: \${result}\")
    endif()")
else()
  install(TARGETS trimora-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(TARGET trimora)
    install(TARGETS trimora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endif()

# The desktop's files; on macOS the bundle carries its icon and Info.plist instead.
if(NOT APPLE)
  set(TRIMORA_DATA "${PROJECT_SOURCE_DIR}/data")
  # Manual pages and the changelog are installed compressed; -n keeps the time stamp out, so
  # builds are alike.
  set(gzipped)
  function(trimora_gzip name destination)
    set(gz "${PROJECT_BINARY_DIR}/${name}.gz")
    add_custom_command(OUTPUT "${gz}" COMMAND gzip -9 -n -c "${TRIMORA_DATA}/${name}" > "${gz}"
                       DEPENDS "${TRIMORA_DATA}/${name}" VERBATIM)
    install(FILES "${gz}" DESTINATION "${destination}")
    set(gzipped ${gzipped} "${gz}" PARENT_SCOPE)
  endfunction()
  trimora_gzip(trimora-cli.1 ${CMAKE_INSTALL_MANDIR}/man1)
  if(TARGET trimora)
    trimora_gzip(trimora.1 ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  trimora_gzip(changelog ${CMAKE_INSTALL_DATADIR}/doc/trimora)
  add_custom_target(trimora_gzipped ALL DEPENDS ${gzipped})
  # The changelog's newest entry names the version being built; the copyright stands beside it.
  file(STRINGS "${TRIMORA_DATA}/changelog" newest LIMIT_COUNT 1)
  if(NOT newest MATCHES "^trimora \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "data/changelog starts with \"${newest}\", not version ${PROJECT_VERSION}")
  endif()
  install(FILES "${TRIMORA_DATA}/copyright" DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/trimora)
  if(TARGET trimora)
    install(FILES "${TRIMORA_DATA}/trimora.desktop" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    configure_file("${TRIMORA_DATA}/${TRIMORA_APP_ID}.metainfo.xml.in"
                   "${PROJECT_BINARY_DIR}/${TRIMORA_APP_ID}.metainfo.xml" @ONLY)
    install(FILES "${PROJECT_BINARY_DIR}/${TRIMORA_APP_ID}.metainfo.xml"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    set(TRIMORA_HICOLOR ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
    install(FILES "${TRIMORA_DATA}/icons/trimora.svg" DESTINATION ${TRIMORA_HICOLOR}/scalable/apps)
    foreach(size 16 24 32 48 64 128 256 512)
      install(FILES "${TRIMORA_DATA}/icons/trimora-${size}.png"
              DESTINATION ${TRIMORA_HICOLOR}/${size}x${size}/apps RENAME trimora.png)
    endforeach()
  endif()
endif()

# ---- Packages
set(CPACK_PACKAGE_NAME "trimora")
set(CPACK_PACKAGE_VENDOR "The Trimora Authors")
set(CPACK_PACKAGE_CONTACT "The Trimora Authors <support@trimora.net>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "makes a size-optimised copy of a web site")
# Lines of at most 80 characters, as a Debian control file wants them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Trimora copies a web site folder and rewrites every HTML, CSS and JavaScript"
  "file of the copy to make it smaller: it removes tabs, runs of blanks, empty"
  "lines and comments, tightens style sheets, fills site variables and date"
  "stamps and reports pages whose tags do not balance."
  "The package holds the desktop application trimora and the command trimora-cli.")
set(CPACK_PACKAGE_HOMEPAGE_URL "http://www.trimora.net/")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Trimora")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build/;/\\\\.git/")

if(APPLE)
  set(CPACK_GENERATOR "DragNDrop")
  set(CPACK_DMG_VOLUME_NAME "Trimora")
  set(CPACK_PACKAGE_FILE_NAME "Trimora-${PROJECT_VERSION}")
  set(CPACK_PACKAGE_ICON "${PROJECT_SOURCE_DIR}/data/icons/trimora.icns")
else()
  set(CPACK_GENERATOR "DEB")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # trimora_VERSION_ARCH.deb
  set(CPACK_DEBIAN_PACKAGE_SECTION "devel")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
  # The Qt 6 libraries and the C++ runtime, as dpkg-shlibdeps reads them from the programs.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The desktop application draws its windows through the Qt platform plugins.
  if(TARGET trimora)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
  endif()
endif()
include(CPack)
