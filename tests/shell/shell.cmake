# Tests of the shell's triggers, menus, panels and wiring.
set(shell_loopback_environment no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost)
# The stand-ins for the desktop's capture, keys, clipboard, shortcuts and notifications.
set(shell_fake_platform ${CMAKE_SOURCE_DIR}/tests/support/fakeplatform.h)
quorvelin_add_test(NAME tst_shelltriggers SOURCES tst_shelltriggers.cpp shelltestsupport.h ${shell_fake_platform}
                   LIBS quorvelin_shell TIMEOUT 120)
quorvelin_add_test(NAME tst_inlineinsertion SOURCES tst_inlineinsertion.cpp shelltestsupport.h ${shell_fake_platform}
                   LIBS quorvelin_shell quorvelin_loopbackserver TIMEOUT 180 ENVIRONMENT ${shell_loopback_environment})
# What the user is told of a failure: the notification service, or a window of ours where none
# answers (on a session bus of the test's own).
quorvelin_add_test(NAME tst_notices SOURCES tst_notices.cpp notificationrecorder.h shelltestsupport.h ${shell_fake_platform}
                   LIBS quorvelin_shell quorvelin_loopbackserver DISPLAY TIMEOUT 120
                   ENVIRONMENT ${shell_loopback_environment} QT_QPA_PLATFORM=xcb)
quorvelin_add_test(NAME tst_shortcutregistry SOURCES tst_shortcutregistry.cpp ${shell_fake_platform} LIBS quorvelin_shell)
quorvelin_add_test(NAME tst_shellwindows SOURCES tst_shellwindows.cpp shelltestsupport.h ${shell_fake_platform}
                   LIBS quorvelin_shell)

# End to end: the shell in the test process on an X server of its own with a window manager, the
# fixture editor as the front application and a loopback chat backend.
add_library(quorvelin_shell_xserver STATIC shellxserver.cpp shellxserver.h)
target_link_libraries(quorvelin_shell_xserver PUBLIC Qt6::Core PRIVATE quorvelin_testsupport quorvelin_warnings)
quorvelin_add_test(NAME tst_shellendtoend SOURCES tst_shellendtoend.cpp endtoendsupport.h
                   LIBS quorvelin_shell quorvelin_shell_xserver quorvelin_platform_fixture quorvelin_loopbackserver
                   DISPLAY TIMEOUT 300 ENVIRONMENT ${shell_loopback_environment} QT_QPA_PLATFORM=xcb)
# The fixture editor is found on the session's accessibility bus, which the capture tests share. Its
# screenshots that fail are told on the session bus, where a test standing in for the notification
# service would take them for its own.
set_tests_properties(tst_shellendtoend PROPERTIES RESOURCE_LOCK "quorvelin_x11_input;notification_service")
quorvelin_add_test(NAME tst_updatecheck SOURCES tst_updatecheck.cpp LIBS quorvelin_shell quorvelin_loopbackserver
                   ENVIRONMENT ${shell_loopback_environment})
quorvelin_add_test(NAME tst_shellscreenedges SOURCES tst_shellscreenedges.cpp endtoendsupport.h
                   LIBS quorvelin_shell quorvelin_shell_xserver quorvelin_platform_fixture quorvelin_loopbackserver
                   DISPLAY TIMEOUT 120 ENVIRONMENT ${shell_loopback_environment} QT_QPA_PLATFORM=xcb)
set_tests_properties(tst_shellscreenedges PROPERTIES RESOURCE_LOCK quorvelin_x11_input)
quorvelin_add_benchmark(NAME bench_shortcut_to_menu SOURCES bench_shortcut_to_menu.cpp endtoendsupport.h
                        LIBS quorvelin_shell quorvelin_shell_xserver quorvelin_platform_fixture quorvelin_loopbackserver
                        DISPLAY TIMEOUT 300 ENVIRONMENT ${shell_loopback_environment} QT_QPA_PLATFORM=xcb
                        RESOURCE_LOCK quorvelin_x11_input)

# The panel under a real window manager: what hides it, and where the keys go after its alert or
# sheet closes.
quorvelin_add_test(NAME tst_panelwindowmanager SOURCES tst_panelwindowmanager.cpp endtoendsupport.h
                   LIBS quorvelin_shell quorvelin_shell_xserver quorvelin_platform_fixture quorvelin_loopbackserver
                   DISPLAY TIMEOUT 240 ENVIRONMENT ${shell_loopback_environment} QT_QPA_PLATFORM=xcb
                   QTWEBENGINE_DISABLE_SANDBOX=1 "QUORVELIN_WEBMODE_HELPER=$<TARGET_FILE:quorvelin-webmode>")
add_dependencies(tst_panelwindowmanager quorvelin-webmode)
set_tests_properties(tst_panelwindowmanager PROPERTIES RESOURCE_LOCK quorvelin_x11_input)

# What a screen reader finds, read from the session's AT-SPI bus by a separate client (python3-gi).
quorvelin_add_test(NAME tst_accessibility SOURCES tst_accessibility.cpp shelltestsupport.h ${shell_fake_platform}
                   LIBS quorvelin_shell quorvelin_loopbackserver DISPLAY TIMEOUT 300
                   ENVIRONMENT QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb ${shell_loopback_environment})
# Its windows take the focus that the capture tests read over the same accessibility bus.
set_tests_properties(tst_accessibility PROPERTIES RESOURCE_LOCK "x11-display;quorvelin_x11_input")

# Inline insertion end to end, into real programs: a GTK 3 text view (python3-gi), the fixture editor,
# xterm at a bash prompt, a textarea of a Qt WebEngine page, and programs nobody here wrote (Chromium,
# lxterminal, LibreOffice Writer, gnome-text-editor, FeatherPad), with another program owning the
# clipboard.
find_package(Qt6 REQUIRED COMPONENTS WebEngineWidgets)
add_executable(web_textarea webtextarea.cpp)
target_link_libraries(web_textarea PRIVATE Qt6::WebEngineWidgets quorvelin_warnings)
quorvelin_add_test(NAME tst_inlineendtoend SOURCES tst_inlineendtoend.cpp endtoendsupport.h notificationrecorder.h
                   frontprograms.cpp frontprograms.h
                   LIBS quorvelin_shell quorvelin_shell_xserver quorvelin_platform_fixture quorvelin_loopbackserver
                   DISPLAY TIMEOUT 1500
                   ENVIRONMENT ${shell_loopback_environment} QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1
                   "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox --disable-dev-shm-usage")
# The front programs' fixtures read window names on Qt's own X connection.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUORVELIN_SHELL_TEST_XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(tst_inlineendtoend PRIVATE PkgConfig::QUORVELIN_SHELL_TEST_XCB)
target_compile_definitions(tst_inlineendtoend PRIVATE QUORVELIN_WEB_TEXTAREA="$<TARGET_FILE:web_textarea>")
add_dependencies(tst_inlineendtoend web_textarea)
# It stands in for the notification service on the session bus, as tst_trayprocess does.
set_tests_properties(tst_inlineendtoend PROPERTIES RESOURCE_LOCK "quorvelin_x11_input;notification_service")
quorvelin_add_benchmark(NAME bench_inline SOURCES bench_inline.cpp endtoendsupport.h frontprograms.cpp frontprograms.h
                        LIBS quorvelin_shell quorvelin_shell_xserver quorvelin_platform_fixture quorvelin_loopbackserver
                        DISPLAY TIMEOUT 300 ENVIRONMENT ${shell_loopback_environment} QT_QPA_PLATFORM=xcb
                        RESOURCE_LOCK quorvelin_x11_input)
target_link_libraries(bench_inline PRIVATE PkgConfig::QUORVELIN_SHELL_TEST_XCB)

# Not a test: prints the widget tree of every window, to compare before and after a change that
# must leave the windows as they were.
add_executable(widgettreedump widgettreedump.cpp endtoendsupport.h)
target_link_libraries(widgettreedump PRIVATE quorvelin_shell quorvelin_shell_xserver quorvelin_platform_fixture
                                             quorvelin_loopbackserver quorvelin_testsupport Qt6::Test quorvelin_warnings)
