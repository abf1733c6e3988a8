# The quick-command panel, its footer and palette, and the standalone run window.
target_sources(quorvelin_panels PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/actionsview.cpp ${CMAKE_CURRENT_LIST_DIR}/actionsview.h
  ${CMAKE_CURRENT_LIST_DIR}/panelsheets.cpp ${CMAKE_CURRENT_LIST_DIR}/panelsheets.h
  ${CMAKE_CURRENT_LIST_DIR}/runpanelflags.h)
