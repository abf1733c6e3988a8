# Tests of the settings window: shortcut rows, tabs, providers and their editors, and the window
# helpers of src/themes that the settings window brings (focus, taskbar presence).
set(settings_loopback_environment no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost)
quorvelin_add_test(NAME tst_shortcuts SOURCES tst_shortcuts.cpp LIBS quorvelin_settings Qt6::Sql)
quorvelin_add_test(NAME tst_providereditor SOURCES tst_providereditor.cpp windowtestsupport.h
                   LIBS quorvelin_settings quorvelin_loopbackserver Qt6::Sql Qt6::Network TIMEOUT 240
                   ENVIRONMENT ${settings_loopback_environment})
target_include_directories(tst_providereditor PRIVATE ${CMAKE_SOURCE_DIR}/tests/store)
quorvelin_add_test(NAME tst_settingstabs SOURCES tst_settingstabs.cpp windowtestsupport.h
                   ${CMAKE_SOURCE_DIR}/tests/support/imageink.h
                   LIBS quorvelin_settings quorvelin_loopbackserver Qt6::Sql Qt6::Network TIMEOUT 120
                   ENVIRONMENT ${settings_loopback_environment})
# The provider strip drawn at twice the scale.
add_test(NAME tst_settingstabs_2x COMMAND tst_settingstabs theStripDrawsEveryProviderAfterAChange)
set_tests_properties(tst_settingstabs_2x PROPERTIES TIMEOUT 120 ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=2;${settings_loopback_environment}")
# The same editor in a session whose bus has no Secret Service: a key write fails.
add_test(NAME tst_providereditor_withoutkeyring COMMAND tst_providereditor aKeyTheKeyringRefusesIsShownAndNotKept)
set_tests_properties(tst_providereditor_withoutkeyring PROPERTIES TIMEOUT 120 ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen;QUORVELIN_TEST_WITHOUT_KEYRING=1;DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus;${settings_loopback_environment}")
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUORVELIN_SETTINGS_TEST_XCB REQUIRED IMPORTED_TARGET xcb)
quorvelin_add_test(NAME tst_windowpresence SOURCES tst_windowpresence.cpp
                   LIBS quorvelin_settings Qt6::Sql PkgConfig::QUORVELIN_SETTINGS_TEST_XCB DISPLAY)
