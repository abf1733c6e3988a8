# Tests and the benchmark of the shared widgets of the run panels.
set(panels_loopback_environment no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost)
quorvelin_add_test(NAME tst_pickers SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pickers.cpp
                   LIBS quorvelin_panels Qt6::Sql)
quorvelin_add_test(NAME tst_markdownview SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_markdownview.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/urlrecorder.h
                   LIBS quorvelin_panels)
quorvelin_add_test(NAME tst_responseview SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_responseview.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/urlrecorder.h ${CMAKE_SOURCE_DIR}/tests/app/enginetestsupport.h
                   ${CMAKE_SOURCE_DIR}/tests/support/fakeplatform.h
                   LIBS quorvelin_panels Qt6::Network TIMEOUT 240 ENVIRONMENT ${panels_loopback_environment})
target_include_directories(tst_responseview PRIVATE ${CMAKE_SOURCE_DIR}/tests/app)
quorvelin_add_test(NAME tst_panelhelpers SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_panelhelpers.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/urlrecorder.h
                   LIBS quorvelin_panels Qt6::Sql)
quorvelin_add_test(NAME tst_dropcontext SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dropcontext.cpp
                   ${CMAKE_SOURCE_DIR}/tests/app/enginetestsupport.h
                   LIBS quorvelin_panels Qt6::Network TIMEOUT 240 ENVIRONMENT ${panels_loopback_environment})
target_include_directories(tst_dropcontext PRIVATE ${CMAKE_SOURCE_DIR}/tests/app)
quorvelin_add_benchmark(NAME bench_responseview SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_responseview.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/markdownshapes.h ${CMAKE_CURRENT_LIST_DIR}/timedapplication.h
                        ${CMAKE_SOURCE_DIR}/tests/app/enginetestsupport.h ${CMAKE_SOURCE_DIR}/tests/support/fakeplatform.h
                        LIBS quorvelin_panels Qt6::Network TIMEOUT 240 ENVIRONMENT ${panels_loopback_environment})
target_include_directories(bench_responseview PRIVATE ${CMAKE_SOURCE_DIR}/tests/app)
quorvelin_add_benchmark(NAME bench_markdown SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_markdown.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/markdownshapes.h ${CMAKE_CURRENT_LIST_DIR}/timedapplication.h
                        LIBS quorvelin_panels TIMEOUT 240)
quorvelin_add_benchmark(NAME bench_conversation SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_conversation.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/markdownshapes.h ${CMAKE_CURRENT_LIST_DIR}/timedapplication.h
                        ${CMAKE_SOURCE_DIR}/tests/app/enginetestsupport.h ${CMAKE_SOURCE_DIR}/tests/support/fakeplatform.h
                        LIBS quorvelin_panels Qt6::Network TIMEOUT 240 ENVIRONMENT ${panels_loopback_environment})
target_include_directories(bench_conversation PRIVATE ${CMAKE_SOURCE_DIR}/tests/app)
