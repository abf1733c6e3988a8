# Tests and benchmarks of the provider descriptors, model references, run engine, matcher,
# launch migration and usage signals.
quorvelin_add_test(NAME tst_fuzzymatch SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_fuzzymatch.cpp LIBS quorvelin_core)
quorvelin_add_benchmark(NAME bench_fuzzymatch SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_fuzzymatch.cpp
                        LIBS quorvelin_core)
quorvelin_add_test(NAME tst_providers SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_providers.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/enginetestsupport.h LIBS quorvelin_core Qt6::Network TIMEOUT 120
                   ENVIRONMENT no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost)
quorvelin_add_test(NAME tst_modelreferences SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_modelreferences.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/enginetestsupport.h LIBS quorvelin_core Qt6::Network TIMEOUT 120)
quorvelin_add_test(NAME tst_migration SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_migration.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/enginetestsupport.h LIBS quorvelin_core Qt6::Sql TIMEOUT 120)
quorvelin_add_test(NAME tst_analytics SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_analytics.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/enginetestsupport.h LIBS quorvelin_core Qt6::Network TIMEOUT 120
                   ENVIRONMENT no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost)
quorvelin_add_test(NAME tst_viewmodel SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_viewmodel.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/enginetestsupport.h LIBS quorvelin_core Qt6::Network TIMEOUT 180
                   ENVIRONMENT no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost)
quorvelin_add_benchmark(NAME bench_runengine SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_runengine.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/enginetestsupport.h LIBS quorvelin_core Qt6::Network)
