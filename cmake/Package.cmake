# The Debian package of the product: cpack -G DEB in the build folder makes
# <package>_<version>_<arch>.deb of what `cmake --install` ships, under /usr.
set(CPACK_PACKAGE_NAME ${VELA_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Vela Developers")
set(CPACK_PACKAGE_CONTACT "Vela Developers <dev@vela.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Back-office software for networked price-computing retail scales")
set(CPACK_PACKAGE_DESCRIPTION
    "Reads and writes the records of networked scales of the kQ family, lists them, collects turnover and ticket journals, clones scales and downloads software (console VelakQ, the wrapper and engine libraries, the windows of ZnBase, VelakQConfig and Tracelet); Ovrix moves data tables between table files and scales of another make, and qt_zap empties a table file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The package depends on the Debian packages that dpkg-shlibdeps finds for
# the shared libraries the product links; the suite's own libraries, which
# it finds through their $ORIGIN paths, lie in the package itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Ovrix's network diagnostics run ping and traceroute when they are there.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "iputils-ping, traceroute")
include(CPack)
