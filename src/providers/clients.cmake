# The chat clients: payloads, the backend interface, stream parsing and the three backends.
target_sources(quorvelin_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/aipayload.cpp ${CMAKE_CURRENT_LIST_DIR}/aipayload.h
  ${CMAKE_CURRENT_LIST_DIR}/aiinterface.cpp ${CMAKE_CURRENT_LIST_DIR}/aiinterface.h
  ${CMAKE_CURRENT_LIST_DIR}/sseparser.cpp ${CMAKE_CURRENT_LIST_DIR}/sseparser.h
  ${CMAKE_CURRENT_LIST_DIR}/streamingsession.cpp ${CMAKE_CURRENT_LIST_DIR}/streamingsession.h
  ${CMAKE_CURRENT_LIST_DIR}/openaiclient.cpp ${CMAKE_CURRENT_LIST_DIR}/openaiclient.h
  ${CMAKE_CURRENT_LIST_DIR}/streaminginterface.cpp ${CMAKE_CURRENT_LIST_DIR}/streaminginterface.h
  ${CMAKE_CURRENT_LIST_DIR}/openaiinterface.cpp ${CMAKE_CURRENT_LIST_DIR}/openaiinterface.h
  ${CMAKE_CURRENT_LIST_DIR}/anthropicinterface.cpp ${CMAKE_CURRENT_LIST_DIR}/anthropicinterface.h
  ${CMAKE_CURRENT_LIST_DIR}/ollamainterface.cpp ${CMAKE_CURRENT_LIST_DIR}/ollamainterface.h)
