# Tests of the settings window: shortcut rows, tabs, providers and their editors, and the window
# helpers of src/themes that the settings window brings (focus, taskbar presence).
quorvelin_add_test(NAME tst_shortcuts SOURCES tst_shortcuts.cpp LIBS quorvelin_settings Qt6::Sql)
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUORVELIN_SETTINGS_TEST_XCB REQUIRED IMPORTED_TARGET xcb)
quorvelin_add_test(NAME tst_windowpresence SOURCES tst_windowpresence.cpp
                   LIBS quorvelin_themes PkgConfig::QUORVELIN_SETTINGS_TEST_XCB DISPLAY)
