# Tests of the quick-command panel, its footer and palette, and the standalone run window.
set(panels_loopback_environment no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost)
quorvelin_add_test(NAME tst_actionsview SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_actionsview.cpp
                   LIBS quorvelin_panels)
quorvelin_add_test(NAME tst_footerview
                   SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_footerview.cpp ${CMAKE_CURRENT_LIST_DIR}/panelfixture.h
                           ${CMAKE_SOURCE_DIR}/tests/app/enginetestsupport.h
                   LIBS quorvelin_panels Qt6::Network TIMEOUT 180 ENVIRONMENT ${panels_loopback_environment})
target_include_directories(tst_footerview PRIVATE ${CMAKE_SOURCE_DIR}/tests/app)
quorvelin_add_test(NAME tst_quickcommandview
                   SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_quickcommandview.cpp ${CMAKE_CURRENT_LIST_DIR}/panelfixture.h
                           ${CMAKE_SOURCE_DIR}/tests/app/enginetestsupport.h
                   LIBS quorvelin_panels Qt6::Network TIMEOUT 300 ENVIRONMENT ${panels_loopback_environment})
target_include_directories(tst_quickcommandview PRIVATE ${CMAKE_SOURCE_DIR}/tests/app)
quorvelin_add_test(NAME tst_paletteactions
                   SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_paletteactions.cpp ${CMAKE_CURRENT_LIST_DIR}/panelfixture.h
                           ${CMAKE_SOURCE_DIR}/tests/app/enginetestsupport.h
                   LIBS quorvelin_panels Qt6::Network TIMEOUT 180 ENVIRONMENT ${panels_loopback_environment})
target_include_directories(tst_paletteactions PRIVATE ${CMAKE_SOURCE_DIR}/tests/app)
quorvelin_add_test(NAME tst_contentview
                   SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_contentview.cpp ${CMAKE_CURRENT_LIST_DIR}/panelfixture.h
                           ${CMAKE_SOURCE_DIR}/tests/app/enginetestsupport.h
                   LIBS quorvelin_panels Qt6::Network TIMEOUT 180 ENVIRONMENT ${panels_loopback_environment})
target_include_directories(tst_contentview PRIVATE ${CMAKE_SOURCE_DIR}/tests/app)
