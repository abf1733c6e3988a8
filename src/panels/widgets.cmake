# The shared widgets of the run panels: pickers, markdown view, conversation view, error alert,
# empty states and contexts from files and drops.
target_sources(quorvelin_panels PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/assistantpickermenu.cpp ${CMAKE_CURRENT_LIST_DIR}/assistantpickermenu.h
  ${CMAKE_CURRENT_LIST_DIR}/hoveringviewmodifier.cpp ${CMAKE_CURRENT_LIST_DIR}/hoveringviewmodifier.h
  ${CMAKE_CURRENT_LIST_DIR}/markdownview.cpp ${CMAKE_CURRENT_LIST_DIR}/markdownview.h
  ${CMAKE_CURRENT_LIST_DIR}/modelpickermenu.cpp ${CMAKE_CURRENT_LIST_DIR}/modelpickermenu.h
  ${CMAKE_CURRENT_LIST_DIR}/panelstyle.cpp ${CMAKE_CURRENT_LIST_DIR}/panelstyle.h
  ${CMAKE_CURRENT_LIST_DIR}/responseview.cpp ${CMAKE_CURRENT_LIST_DIR}/responseview.h)
