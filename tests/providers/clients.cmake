# The chat clients: stream parsing, the OpenAI-compatible client and the three backends against
# a loopback HTTP server. The server is a library of its own so other provider tests can use it.
add_library(quorvelin_loopbackserver STATIC ${CMAKE_CURRENT_LIST_DIR}/loopbackserver.cpp
                                            ${CMAKE_CURRENT_LIST_DIR}/loopbackserver.h)
target_include_directories(quorvelin_loopbackserver PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quorvelin_loopbackserver PUBLIC Qt6::Core Qt6::Network PRIVATE quorvelin_warnings)

quorvelin_add_test(NAME tst_openaiclient SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_openaiclient.cpp LIBS quorvelin_core)
quorvelin_add_test(NAME tst_backends SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_backends.cpp
                   LIBS quorvelin_core quorvelin_loopbackserver TIMEOUT 120
                   ENVIRONMENT no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost)
quorvelin_add_benchmark(NAME bench_sseparser SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_sseparser.cpp LIBS quorvelin_core)
