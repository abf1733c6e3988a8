# Tests of the desktop layers: command line, single-instance service, global shortcuts, raw input.

quorvelin_add_test(NAME tst_commandline SOURCES tst_commandline.cpp LIBS quorvelin_platform)

# A stand-in for the program's start, run twice by tst_applicationservice as first and second start.
add_executable(instance_probe instanceprobe.cpp)
target_link_libraries(instance_probe PRIVATE quorvelin_platform quorvelin_warnings)
# Hundreds of megabytes go through the session bus: on a busy machine that takes minutes.
quorvelin_add_test(NAME tst_applicationservice SOURCES tst_applicationservice.cpp LIBS quorvelin_platform TIMEOUT 1200)
target_compile_definitions(tst_applicationservice PRIVATE QUORVELIN_INSTANCE_PROBE="$<TARGET_FILE:instance_probe>")
add_dependencies(tst_applicationservice instance_probe)
# Every start in it competes for the one service name on the session bus.
set_tests_properties(tst_applicationservice PROPERTIES RESOURCE_LOCK quorvelin_service_name)

# Global shortcuts against a real X server of their own, driven with xdotool.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUORVELIN_TEST_XCB REQUIRED IMPORTED_TARGET xcb)
quorvelin_add_test(NAME tst_globalshortcuts SOURCES tst_globalshortcuts.cpp
                   LIBS quorvelin_platform quorvelin_platform_fixture PkgConfig::QUORVELIN_TEST_XCB DISPLAY TIMEOUT 120)
quorvelin_add_test(NAME tst_clickchordgrab SOURCES tst_clickchordgrab.cpp
                   LIBS quorvelin_platform quorvelin_platform_fixture PkgConfig::QUORVELIN_TEST_XCB DISPLAY TIMEOUT 120)
quorvelin_add_test(NAME tst_rawinputmonitor SOURCES tst_rawinputmonitor.cpp
                   LIBS quorvelin_platform quorvelin_platform_fixture DISPLAY TIMEOUT 120)
pkg_check_modules(QUORVELIN_TEST_XTST REQUIRED IMPORTED_TARGET x11 xtst)
target_link_libraries(tst_rawinputmonitor PRIVATE PkgConfig::QUORVELIN_TEST_XTST)

# The launcher entry, and what `cmake --install` puts where.
quorvelin_add_test(NAME tst_desktopfile SOURCES tst_desktopfile.cpp LIBS quorvelin_platform)
add_test(NAME install_layout COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
                                     -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install-check
                                     -P ${CMAKE_CURRENT_SOURCE_DIR}/checkinstall.cmake)

# Global shortcuts through the desktop portal, against a stand-in portal on the test session's bus.
quorvelin_add_test(NAME tst_portalshortcuts SOURCES tst_portalshortcuts.cpp LIBS quorvelin_platform TIMEOUT 120)
set_tests_properties(tst_portalshortcuts PROPERTIES RESOURCE_LOCK quorvelin_portal_name)
quorvelin_add_test(NAME tst_portalscreenshot SOURCES tst_portalscreenshot.cpp LIBS quorvelin_platform TIMEOUT 120)
set_tests_properties(tst_portalscreenshot PROPERTIES RESOURCE_LOCK quorvelin_portal_name)

# What the desktop says of the compositor, the keyboard and our windows' taskbar state, on the test
# session's X server and a second time offscreen, where there is no display server to ask.
quorvelin_add_test(NAME tst_desktopstate SOURCES tst_desktopstate.cpp
                   LIBS quorvelin_platform PkgConfig::QUORVELIN_TEST_XTST DISPLAY)
quorvelin_add_test(NAME tst_taskbarstate SOURCES tst_taskbarstate.cpp
                   LIBS quorvelin_platform PkgConfig::QUORVELIN_TEST_XCB DISPLAY)
foreach(test tst_desktopstate tst_taskbarstate)
  add_test(NAME ${test}_offscreen COMMAND ${test})
  set_tests_properties(${test}_offscreen PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endforeach()
