# Run by `cmake --install` on Linux (see QuiltwickPackaging.cmake): writes the
# desktop entry for the installed program and, when installing straight into
# place (no DESTDIR), refreshes the MIME, desktop and icon caches.

# The Exec value: the program's path quoted by the Desktop Entry rules ('"', '`',
# '$' and '\' escaped, '%' doubled), then escaped as a string value ('\' doubled).
set(exe "${CMAKE_INSTALL_PREFIX}/bin/${QUILTWICK_EXE_NAME}")
string(REPLACE "\\" "\\\\" exe "${exe}")
string(REPLACE "\"" "\\\"" exe "${exe}")
string(REPLACE "`" "\\`" exe "${exe}")
string(REPLACE "$" "\\$" exe "${exe}")
string(REPLACE "%" "%%" exe "${exe}")
string(REPLACE "\\" "\\\\" exe "${exe}")
set(QUILTWICK_EXEC "\"${exe}\"")

configure_file("${QUILTWICK_DESKTOP_TEMPLATE}" "${QUILTWICK_DESKTOP_STAGING}/${QUILTWICK_APP_ID}.desktop" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
     FILES "${QUILTWICK_DESKTOP_STAGING}/${QUILTWICK_APP_ID}.desktop")

if("$ENV{DESTDIR}" STREQUAL "")
  set(share "${CMAKE_INSTALL_PREFIX}/share")
  find_program(QUILTWICK_UPDATE_MIME update-mime-database)
  if(QUILTWICK_UPDATE_MIME)
    execute_process(COMMAND ${QUILTWICK_UPDATE_MIME} "${share}/mime" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(WARNING "update-mime-database ${share}/mime failed: ${rc}")
    endif()
  endif()
  find_program(QUILTWICK_UPDATE_DESKTOP update-desktop-database)
  if(QUILTWICK_UPDATE_DESKTOP)
    execute_process(COMMAND ${QUILTWICK_UPDATE_DESKTOP} -q "${share}/applications")
  endif()
  find_program(QUILTWICK_UPDATE_ICONS gtk-update-icon-cache)
  if(QUILTWICK_UPDATE_ICONS AND EXISTS "${share}/icons/hicolor/index.theme")
    execute_process(COMMAND ${QUILTWICK_UPDATE_ICONS} -q -t -f "${share}/icons/hicolor")
  endif()
endif()
