# make deb: a Debian package of what make install puts under /usr, built by
# CPack from the install rules. Its dependencies come from the libraries'
# shlibs (dpkg-shlibdeps); the maintainer scripts refresh the desktop's menu
# and icon caches, when their tools are there, so that the entry and the
# icon show at once.
set(LUMARO_DEB_MAINTAINER "Lumaro developers <lumaro-devel@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(LUMARO_PACKAGE_SUMMARY "photo viewer that browses folders of pictures")

# What Debian asks of every package besides the programs: the copyright file
# and a changelog, compressed, in /usr/share/doc/<package>. A version
# without a Debian revision makes a native package, whose changelog is
# changelog.gz.
set(LUMARO_DEB_DIR ${CMAKE_BINARY_DIR}/deb)
file(MAKE_DIRECTORY ${LUMARO_DEB_DIR})
file(WRITE ${LUMARO_DEB_DIR}/changelog
  "lumaro (${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}) unstable; urgency=medium\n\n"
  "  * Release ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.\n\n"
  " -- ${LUMARO_DEB_MAINTAINER}  Fri, 18 Dec 2026 12:00:00 +0000\n")
execute_process(COMMAND gzip -9 -n -f ${LUMARO_DEB_DIR}/changelog COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${LUMARO_DEB_DIR}/changelog.gz ${CMAKE_SOURCE_DIR}/desktop/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumaro)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
set(CPACK_PACKAGE_VENDOR "Lumaro")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${LUMARO_PACKAGE_SUMMARY})
set(CPACK_PACKAGE_CONTACT ${LUMARO_DEB_MAINTAINER})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The build keeps its debug information; the package does not.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${LUMARO_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The AVIF, HEIF and JPEG XL libraries are opened on first use, not linked,
# so the package names the Debian packages that hold them itself.
foreach(name avif heif jxl jxl_threads)
  get_filename_component(real ${LUMARO_LIB_${name}} REALPATH)
  execute_process(COMMAND dpkg-query -S ${real} OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE failed)
  if(NOT failed AND owner MATCHES "^([^:]+):")
    list(APPEND LUMARO_CODEC_PACKAGES ${CMAKE_MATCH_1})
  endif()
endforeach()
list(REMOVE_DUPLICATES LUMARO_CODEC_PACKAGES)
list(JOIN LUMARO_CODEC_PACKAGES ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Qt's own texts (standard buttons, the file dialog) follow the chosen
# language only with Qt's translations; without them they stay English.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
# The long description only: CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Lumaro lists the pictures of a folder in a strip of thumbnails and shows
them one by one, with their colour histograms, their properties (EXIF, GPS,
maker note, comment) and a magnifier lens. Pictures can be rotated,
flipped, inverted, turned grey or equalized and saved in another format.
.
It reads JPEG, TIFF, PNG, GIF, BMP, WebP, AVIF, HEIF, JPEG XL, camera RAW
files and more. The command-line tool lumaro-cli prints EXIF data,
properties and histograms of pictures and converts them.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_SOURCE_DIR}/desktop/debian/postinst ${CMAKE_SOURCE_DIR}/desktop/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
