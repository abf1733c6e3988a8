# The quick-command panel, its footer and palette, and the standalone run window.
target_sources(quorvelin_panels PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/actionsview.cpp ${CMAKE_CURRENT_LIST_DIR}/actionsview.h
  ${CMAKE_CURRENT_LIST_DIR}/contentview.cpp ${CMAKE_CURRENT_LIST_DIR}/contentview.h
  ${CMAKE_CURRENT_LIST_DIR}/footerview.cpp ${CMAKE_CURRENT_LIST_DIR}/footerview.h
  ${CMAKE_CURRENT_LIST_DIR}/paletteactions.cpp ${CMAKE_CURRENT_LIST_DIR}/paletteactions.h
  ${CMAKE_CURRENT_LIST_DIR}/panelsheets.cpp ${CMAKE_CURRENT_LIST_DIR}/panelsheets.h
  ${CMAKE_CURRENT_LIST_DIR}/quickcommandcoordinator.cpp ${CMAKE_CURRENT_LIST_DIR}/quickcommandcoordinator.h
  ${CMAKE_CURRENT_LIST_DIR}/quickcommandview.cpp ${CMAKE_CURRENT_LIST_DIR}/quickcommandview.h
  ${CMAKE_CURRENT_LIST_DIR}/runpanelflags.h
  ${CMAKE_CURRENT_LIST_DIR}/spinner.cpp ${CMAKE_CURRENT_LIST_DIR}/spinner.h
  ${CMAKE_CURRENT_LIST_DIR}/whenready.h)
