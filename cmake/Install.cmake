# make install: the programs, the metafile module where lumaro-cli opens it
# (its own folder), the language files where the viewer looks for them
# (../share/lumaro from its folder), and what the desktop needs to offer the
# viewer for pictures: the .desktop entry and the icon in the hicolor theme,
# and what software centres list (the AppStream metainfo); the manual pages.
include(GNUInstallDirs)

set(LUMARO_DESKTOP_DIR ${CMAKE_SOURCE_DIR}/desktop)

install(TARGETS lumaro-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET lumaro_metafile)
  install(TARGETS lumaro_metafile LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET lumaro)
  # The viewer links the module that lies beside it.
  set_target_properties(lumaro PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS lumaro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

file(GLOB LUMARO_INSTALL_LANG_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/lang/*.lng)
install(FILES ${LUMARO_INSTALL_LANG_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/lumaro)

install(FILES ${LUMARO_DESKTOP_DIR}/lumaro.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${LUMARO_DESKTOP_DIR}/lumaro.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${LUMARO_DESKTOP_DIR}/icons/lumaro.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${LUMARO_DESKTOP_DIR}/icons/lumaro-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME lumaro.png)
endforeach()

# Manual pages go compressed, as man-db and Debian expect them.
set(LUMARO_MAN_PAGES "")
foreach(page lumaro.1 lumaro-cli.1)
  set(gz ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" sh ${CMAKE_SOURCE_DIR}/doc/${page} ${gz}
    DEPENDS ${CMAKE_SOURCE_DIR}/doc/${page} VERBATIM)
  list(APPEND LUMARO_MAN_PAGES ${gz})
endforeach()
add_custom_target(lumaro_man ALL DEPENDS ${LUMARO_MAN_PAGES})
install(FILES ${LUMARO_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

include(${CMAKE_CURRENT_LIST_DIR}/Completion.cmake)
