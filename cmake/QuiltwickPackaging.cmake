# quiltwick_package_app(<target>)
#
# Builds <target> the way each platform expects a desktop application and adds
# its install rules:
#   Windows: a GUI program (no console window) with the icon as a resource;
#            <prefix>/bin and the assets in <prefix>/share/quiltwick.
#   macOS:   an application bundle "Quiltwick.app" with icon.icns and an
#            Info.plist that declares the ".quiltwick" document type; the assets
#            inside the bundle, where the asset lookup finds them
#            (Contents/share/quiltwick/assets, beside Contents/MacOS).
#   Linux:   <prefix>/bin, the assets, the icon in the hicolor theme at every
#            size (as the application's and as the project type's icon), a
#            desktop entry, a shared-mime-info type for ".quiltwick", the
#            AppStream metainfo and the manual page; without DESTDIR the desktop
#            caches are refreshed after installing.
#
# quiltwick_package_tool(<target>)
#
# A plain console program (quiltwick-render) in <prefix>/bin; on Linux with its
# manual page and bash completion.

set(QUILTWICK_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

# Identifiers shared by the desktop entry, the MIME type and the icons.
set(QUILTWICK_APP_ID "com.brindlemoor.quiltwick")
set(QUILTWICK_MIME_TYPE "application/x-quiltwick")
set(QUILTWICK_MIME_ICON "application-x-quiltwick")

# The release date in the metainfo and the manual pages: the build's date, or
# SOURCE_DATE_EPOCH's when it is set (a package build sets it from its changelog).
string(TIMESTAMP QUILTWICK_RELEASE_DATE "%Y-%m-%d" UTC)
set(QUILTWICK_LINUX_DIR ${PROJECT_SOURCE_DIR}/packaging/linux)
set(QUILTWICK_MAN_DIR ${PROJECT_SOURCE_DIR}/packaging/man)

# The manual page of <program>, with this version and date, in <prefix>/share/man/man1.
function(quiltwick_install_manual program)
  configure_file(${QUILTWICK_MAN_DIR}/${program}.1.in ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1 @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1 DESTINATION share/man/man1)
endfunction()

function(quiltwick_package_tool target)
  install(TARGETS ${target} RUNTIME DESTINATION bin)
  if(UNIX AND NOT APPLE)
    quiltwick_install_manual(${target})
    install(FILES ${QUILTWICK_LINUX_DIR}/${target}.bash-completion
            DESTINATION share/bash-completion/completions RENAME ${target})
  endif()
endfunction()

function(quiltwick_package_app target)
  set(icons ${PROJECT_SOURCE_DIR}/assets/icons)
  # The assets an installed program needs: not the icon sources and scripts.
  set(asset_excludes PATTERN "src" EXCLUDE PATTERN "*.sh" EXCLUDE PATTERN "*.py" EXCLUDE PATTERN "*.icns" EXCLUDE)

  if(WIN32)
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_icon.rc)
    file(WRITE ${rc} "IDI_ICON1 ICON \"${icons}/icon.ico\"\n")
    target_sources(${target} PRIVATE ${rc})
    install(TARGETS ${target} RUNTIME DESTINATION bin)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets DESTINATION share/quiltwick ${asset_excludes})

  elseif(APPLE)
    set_target_properties(${target} PROPERTIES
      MACOSX_BUNDLE ON
      OUTPUT_NAME Quiltwick
      MACOSX_BUNDLE_INFO_PLIST ${QUILTWICK_PACKAGING_DIR}/Info.plist.in
      MACOSX_BUNDLE_BUNDLE_NAME Quiltwick
      MACOSX_BUNDLE_EXECUTABLE_NAME Quiltwick
      MACOSX_BUNDLE_GUI_IDENTIFIER ${QUILTWICK_APP_ID}
      MACOSX_BUNDLE_ICON_FILE icon.icns
      MACOSX_BUNDLE_SHORT_VERSION_STRING ${PROJECT_VERSION}
      MACOSX_BUNDLE_BUNDLE_VERSION ${PROJECT_VERSION}
      MACOSX_BUNDLE_COPYRIGHT "Brindlemoor LLC")
    target_sources(${target} PRIVATE ${icons}/icon.icns)
    set_source_files_properties(${icons}/icon.icns PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
    # Copied into the bundle at build time, so a bundle run from the build tree finds them too.
    file(GLOB_RECURSE bundle_assets RELATIVE ${PROJECT_SOURCE_DIR}/assets
         ${PROJECT_SOURCE_DIR}/assets/icons/*.png ${PROJECT_SOURCE_DIR}/assets/icons/*.ico
         ${PROJECT_SOURCE_DIR}/assets/ffmpeg/*)
    foreach(asset ${bundle_assets})
      get_filename_component(asset_dir ${asset} DIRECTORY)
      target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/assets/${asset})
      set_source_files_properties(${PROJECT_SOURCE_DIR}/assets/${asset} PROPERTIES
        MACOSX_PACKAGE_LOCATION share/quiltwick/assets/${asset_dir})
    endforeach()
    install(TARGETS ${target} BUNDLE DESTINATION . RUNTIME DESTINATION bin)

  else()
    install(TARGETS ${target} RUNTIME DESTINATION bin)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets DESTINATION share/quiltwick ${asset_excludes})
    # The icon at each size of the hicolor theme up to its own 256 px (the
    # smaller ones rendered from its SVG by assets/icons/render.sh), and the SVG.
    foreach(context_name apps/${QUILTWICK_APP_ID} mimetypes/${QUILTWICK_MIME_ICON})
      get_filename_component(context ${context_name} DIRECTORY)
      get_filename_component(name ${context_name} NAME)
      foreach(size 16 22 24 32 48 64 128)
        install(FILES ${QUILTWICK_LINUX_DIR}/icons/icon-${size}.png
                DESTINATION share/icons/hicolor/${size}x${size}/${context} RENAME ${name}.png)
      endforeach()
      install(FILES ${icons}/icon.png DESTINATION share/icons/hicolor/256x256/${context} RENAME ${name}.png)
      install(FILES ${icons}/src/icon.svg DESTINATION share/icons/hicolor/scalable/${context} RENAME ${name}.svg)
    endforeach()
    install(FILES ${QUILTWICK_PACKAGING_DIR}/quiltwick-mime.xml DESTINATION share/mime/packages
            RENAME ${QUILTWICK_APP_ID}.xml)
    # The software centre's page.
    configure_file(${QUILTWICK_LINUX_DIR}/${QUILTWICK_APP_ID}.metainfo.xml.in
                   ${CMAKE_CURRENT_BINARY_DIR}/${QUILTWICK_APP_ID}.metainfo.xml @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${QUILTWICK_APP_ID}.metainfo.xml DESTINATION share/metainfo)
    quiltwick_install_manual(${target})
    # The desktop entry names the installed program by its absolute path, which
    # is known only when installing (cmake --install --prefix may change it).
    install(CODE "set(QUILTWICK_EXE_NAME \"$<TARGET_FILE_NAME:${target}>\")
set(QUILTWICK_APP_ID \"${QUILTWICK_APP_ID}\")
set(QUILTWICK_DESKTOP_TEMPLATE \"${QUILTWICK_PACKAGING_DIR}/quiltwick.desktop.in\")
set(QUILTWICK_DESKTOP_STAGING \"${CMAKE_CURRENT_BINARY_DIR}/desktop-entry\")")
    install(SCRIPT ${QUILTWICK_PACKAGING_DIR}/QuiltwickInstallDesktop.cmake)
  endif()
endfunction()
