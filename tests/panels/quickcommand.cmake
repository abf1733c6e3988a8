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
