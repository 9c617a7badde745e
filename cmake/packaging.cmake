# The desktop integration and the Debian package (scripts/package).

configure_file(${CMAKE_SOURCE_DIR}/data/desktop/org.torvane.Torvane.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/org.torvane.Torvane.metainfo.xml @ONLY)
install(FILES ${CMAKE_SOURCE_DIR}/data/desktop/org.torvane.Torvane.desktop
              ${CMAKE_SOURCE_DIR}/data/desktop/org.torvane.Torvane.Chat.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/org.torvane.Torvane.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME torvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Torvane)
set(CPACK_PACKAGE_CONTACT "Torvane <support@torvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Software shop and its customer-service chat")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The dependencies are read from the libraries the binaries link (Qt, QCoro, qrcodegen, …).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Chinese texts need a font that has them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
include(CPack)
