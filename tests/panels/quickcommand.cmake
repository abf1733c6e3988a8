# Tests of the quick-command panel, its footer and palette, and the standalone run window.
set(panels_loopback_environment no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost)
quorvelin_add_test(NAME tst_actionsview SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_actionsview.cpp
                   LIBS quorvelin_panels)
# These run the real engine against a loopback chat server.
foreach(name_and_timeout footerview:180 quickcommandview:300 paletteactions:180 contentview:180)
  string(REPLACE ":" ";" parts ${name_and_timeout})
  list(GET parts 0 name)
  list(GET parts 1 timeout)
  quorvelin_add_test(NAME tst_${name}
                     SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${name}.cpp ${CMAKE_CURRENT_LIST_DIR}/panelfixture.h
                             ${CMAKE_SOURCE_DIR}/tests/support/fakeplatform.h
                             ${CMAKE_SOURCE_DIR}/tests/app/enginetestsupport.h
                     LIBS quorvelin_panels Qt6::Network TIMEOUT ${timeout} ENVIRONMENT ${panels_loopback_environment})
  target_include_directories(tst_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/app)
endforeach()
# What the panels tell a screen reader, heard inside the process: it needs the desktop's
# accessibility on, which the session's AT-SPI bus gives on a real X server.
quorvelin_add_test(NAME tst_readerevents
                   SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_readerevents.cpp ${CMAKE_CURRENT_LIST_DIR}/panelfixture.h
                           ${CMAKE_SOURCE_DIR}/tests/support/accessibilityevents.h
                           ${CMAKE_SOURCE_DIR}/tests/support/fakeplatform.h
                           ${CMAKE_SOURCE_DIR}/tests/app/enginetestsupport.h
                   LIBS quorvelin_panels Qt6::Network DISPLAY TIMEOUT 180
                   ENVIRONMENT ${panels_loopback_environment} QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
target_include_directories(tst_readerevents PRIVATE ${CMAKE_SOURCE_DIR}/tests/app)
# Its windows take the focus that the capture tests read over the same accessibility bus.
set_tests_properties(tst_readerevents PROPERTIES RESOURCE_LOCK "x11-display;quorvelin_x11_input")
