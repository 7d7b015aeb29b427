# Installing and packaging.
#   cmake --install build --prefix /usr/local     bin/quillmark, share/man/man1/quillmark.1.gz,
#                                                 share/doc/quillmark/README.md, doc/manual.md
#                                                 and LICENSE
#   cpack --config build/CPackConfig.cmake        quillmark_<version>_amd64.deb (Linux) or
#                                                 quillmark-<version>-windows-x64.zip (cross-build)
# scripts/package.sh makes both, with SHA256SUMS beside them.
include(GNUInstallDirs)

set(QUILLMARK_CONTACT "Orvandel <orvandel@users.noreply.github.com>")
set(QUILLMARK_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quillmark)
set(QUILLMARK_FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

if(WIN32)
  # A zip a Windows user unpacks anywhere: the program and its texts side by side, the manual
  # in doc/ where the README's links find it.
  install(TARGETS quillmark RUNTIME DESTINATION .)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION . PERMISSIONS ${QUILLMARK_FILE_PERMISSIONS})
  install(FILES ${CMAKE_SOURCE_DIR}/doc/manual.md DESTINATION doc PERMISSIONS ${QUILLMARK_FILE_PERMISSIONS})
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt PERMISSIONS ${QUILLMARK_FILE_PERMISSIONS})
else()
  install(TARGETS quillmark RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${QUILLMARK_DOC_DIR}
          PERMISSIONS ${QUILLMARK_FILE_PERMISSIONS})
  install(FILES ${CMAKE_SOURCE_DIR}/doc/manual.md DESTINATION ${QUILLMARK_DOC_DIR}/doc
          PERMISSIONS ${QUILLMARK_FILE_PERMISSIONS})
  install(PROGRAMS ${CMAKE_SOURCE_DIR}/contrib/slurm/submit.sh ${CMAKE_SOURCE_DIR}/contrib/slurm/quillmark-job.sh
          DESTINATION ${QUILLMARK_DOC_DIR}/examples/slurm)

  # The manual page, with the version and date filled in, compressed as man expects it.
  set(QUILLMARK_MANUAL_DATE ${QUILLMARK_RELEASE_DATE})
  configure_file(${CMAKE_SOURCE_DIR}/doc/quillmark.1.in ${CMAKE_BINARY_DIR}/man/quillmark.1 @ONLY)
  find_program(QUILLMARK_GZIP gzip REQUIRED)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/quillmark.1.gz
    COMMAND ${QUILLMARK_GZIP} -9 -n -k -f ${CMAKE_BINARY_DIR}/man/quillmark.1
    DEPENDS ${CMAKE_BINARY_DIR}/man/quillmark.1
    COMMENT "Compressing the manual page")
  add_custom_target(quillmark_manual ALL DEPENDS ${CMAKE_BINARY_DIR}/man/quillmark.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/quillmark.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          PERMISSIONS ${QUILLMARK_FILE_PERMISSIONS})

  # What a Debian package must carry beside the program: the licence in the machine-readable
  # copyright format, and a changelog. Both are made from the files above, so nothing here
  # can say otherwise than LICENSE.
  file(READ ${CMAKE_SOURCE_DIR}/LICENSE QUILLMARK_LICENSE)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" QUILLMARK_COPYRIGHT_LINE "${QUILLMARK_LICENSE}")
  set(QUILLMARK_COPYRIGHT_HOLDER "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "^.*\n\n(Permission)" "\\1" QUILLMARK_LICENSE_TERMS "${QUILLMARK_LICENSE}")
  string(STRIP "${QUILLMARK_LICENSE_TERMS}" QUILLMARK_LICENSE_TERMS)
  string(REPLACE "\n\n" "\n.\n" QUILLMARK_LICENSE_TERMS "${QUILLMARK_LICENSE_TERMS}")
  string(REPLACE "\n" "\n " QUILLMARK_LICENSE_TERMS " ${QUILLMARK_LICENSE_TERMS}")
  file(WRITE ${CMAKE_BINARY_DIR}/debian/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Quillmark
Source: ${PROJECT_HOMEPAGE_URL}

Files: *
Copyright: ${QUILLMARK_COPYRIGHT_HOLDER}
License: Expat
${QUILLMARK_LICENSE_TERMS}
")
  execute_process(COMMAND date -u -R -d "${QUILLMARK_RELEASE_DATE} 00:00:00"
                  OUTPUT_VARIABLE QUILLMARK_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(WRITE ${CMAKE_BINARY_DIR}/debian/changelog
"quillmark (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${QUILLMARK_CONTACT}  ${QUILLMARK_CHANGELOG_DATE}
")
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
    COMMAND ${QUILLMARK_GZIP} -9 -n -k -f ${CMAKE_BINARY_DIR}/debian/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog)
  add_custom_target(quillmark_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
          DESTINATION ${QUILLMARK_DOC_DIR} PERMISSIONS ${QUILLMARK_FILE_PERMISSIONS})
endif()

set(CPACK_PACKAGE_NAME quillmark)
set(CPACK_PACKAGE_VENDOR Quillmark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUILLMARK_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME quillmark-${PROJECT_VERSION}-windows-x64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
  # The archiver every trial runs; the libraries are found by dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS 7zip)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_PACKAGE_DESCRIPTION
"Quillmark rebuilds 7z archives smaller, and packs any other archive 7-Zip
reads (zip, tar, compressed tarballs) or a folder into the smallest 7z it
can find. It compresses every file alone with many 7-Zip settings, groups
the files whose best settings agree and adds each group with its own method
chain, re-tuning on the growing archive. Every trial is one run of 7-Zip
(7zz); the result is verified against the input. The input is only read.")
endif()
include(CPack)
