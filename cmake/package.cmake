# The release packages, made by CPack from the install rules: a .deb of the
# Linux build (`cpack -G DEB` in the release build) and a .zip of the
# Windows one (`cpack -G ZIP` in build-windows); scripts/packages.sh builds
# both and checks what each holds. CPack installs what the build has made
# and builds nothing itself, so that packing the release build does not
# build its tests: build the programs first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_PACKAGE_NAME quillon)
set(CPACK_PACKAGE_VENDOR "The Quillon developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Edit the texts of a game's text resource file, one or all at once")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # The zip unpacks to one folder: the programs, the README and the manual
  # pages as text with the host's own line ends.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
  file(GLOB manual_pages CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/docs/*.1")
  set(manual_texts)
  foreach(page ${manual_pages})
    get_filename_component(name ${page} NAME_WE)
    set(text ${PROJECT_BINARY_DIR}/manual/${name}.txt)
    add_custom_command(
      OUTPUT ${text}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/manual
      COMMAND sh -c "groff -man -Tutf8 -P-cbou \"$0\" | sed 's/$/\\r/' > \"$1\""
              ${page} ${text}
      DEPENDS ${page}
      COMMENT "Writing the manual page ${name}(1) as text" VERBATIM)
    list(APPEND manual_texts ${text})
  endforeach()
  add_custom_target(manual_text ALL DEPENDS ${manual_texts})
  install(FILES ${manual_texts} DESTINATION .)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Quillon developers")
  set(CPACK_DEBIAN_PACKAGE_SECTION games)
  # quillon and rsctool are static; the editor's server needs the shared
  # libraries that dpkg-shlibdeps finds.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
include(CPack)
