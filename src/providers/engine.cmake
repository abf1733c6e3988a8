# Provider descriptors, model references, the run engine, the fuzzy matcher, the launch
# migration and the usage signals.
target_sources(quorvelin_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fuzzymatch.cpp ${CMAKE_CURRENT_LIST_DIR}/fuzzymatch.h
  ${CMAKE_CURRENT_LIST_DIR}/migration.cpp ${CMAKE_CURRENT_LIST_DIR}/migration.h
  ${CMAKE_CURRENT_LIST_DIR}/modelreferences.cpp ${CMAKE_CURRENT_LIST_DIR}/modelreferences.h
  ${CMAKE_CURRENT_LIST_DIR}/providerbackends.cpp ${CMAKE_CURRENT_LIST_DIR}/providerbackends.h
  ${CMAKE_CURRENT_LIST_DIR}/providers.cpp ${CMAKE_CURRENT_LIST_DIR}/providers.h
  ${CMAKE_CURRENT_LIST_DIR}/analytics.cpp ${CMAKE_CURRENT_LIST_DIR}/analytics.h
  ${CMAKE_CURRENT_LIST_DIR}/screenshotsource.cpp ${CMAKE_CURRENT_LIST_DIR}/screenshotsource.h
  ${CMAKE_CURRENT_LIST_DIR}/viewmodel.cpp ${CMAKE_CURRENT_LIST_DIR}/viewmodel.h)
