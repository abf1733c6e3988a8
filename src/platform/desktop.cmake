# The desktop layers: the command line, the single-instance service on the session bus, global
# shortcuts, raw input monitors, and what `cmake --install` puts in the desktop's places.
find_package(Qt6 REQUIRED COMPONENTS DBus)

set(quorvelin_dbus_interface ${CMAKE_SOURCE_DIR}/resources/dbus/com.morvendal.quorvelin.Application.xml)
set(quorvelin_dbus_adaptor)
qt_add_dbus_adaptor(quorvelin_dbus_adaptor ${quorvelin_dbus_interface} platform/applicationservice.h
                    ApplicationService applicationadaptor ApplicationAdaptor)

target_sources(quorvelin_platform PRIVATE
  applicationservice.cpp applicationservice.h
  commandline.cpp commandline.h
  ${quorvelin_dbus_adaptor})
target_include_directories(quorvelin_platform PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
# libdbus itself, for the one setting of the session connection that QtDBus does not offer.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUORVELIN_LIBDBUS REQUIRED IMPORTED_TARGET dbus-1)
target_link_libraries(quorvelin_platform PUBLIC Qt6::DBus PRIVATE PkgConfig::QUORVELIN_LIBDBUS)

# Global shortcuts (X11 key grabs on Qt's own connection, or the desktop portal on Wayland), the
# raw input monitor (XInput2) and the desktop portal's screenshots.
pkg_check_modules(QUORVELIN_XCB REQUIRED IMPORTED_TARGET xcb xcb-xinput)
target_sources(quorvelin_platform PRIVATE
  globalshortcuts.cpp globalshortcuts.h
  portalglobalshortcuts.cpp portalglobalshortcuts.h
  portalscreenshot.cpp portalscreenshot.h
  rawinputmonitor.cpp rawinputmonitor.h
  x11globalshortcuts.cpp x11globalshortcuts.h
  x11keymap.cpp x11keymap.h)
target_link_libraries(quorvelin_platform PRIVATE PkgConfig::QUORVELIN_XCB)

# What `cmake --install` puts in the desktop's places, beside the program and its web-mode parts
# (installed by the shell): the launcher entry with its menu actions and file types, the icon it
# names, and the session-bus interface for other programs to call.
include(GNUInstallDirs)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/com.morvendal.quorvelin.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/quorvelin.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME com.morvendal.quorvelin.svg)
install(FILES ${quorvelin_dbus_interface} DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/interfaces)
