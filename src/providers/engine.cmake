# Provider descriptors, model references, the run engine, the fuzzy matcher, the launch
# migration and the usage signals.
target_sources(quorvelin_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fuzzymatch.cpp ${CMAKE_CURRENT_LIST_DIR}/fuzzymatch.h)
