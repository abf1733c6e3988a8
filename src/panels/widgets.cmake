# The shared widgets of the run panels: pickers, markdown view, conversation view, error alert,
# empty states and contexts from files and drops.
target_sources(quorvelin_panels PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/assistantpickermenu.cpp ${CMAKE_CURRENT_LIST_DIR}/assistantpickermenu.h
  ${CMAKE_CURRENT_LIST_DIR}/dropcontext.cpp ${CMAKE_CURRENT_LIST_DIR}/dropcontext.h
  ${CMAKE_CURRENT_LIST_DIR}/emptyviews.cpp ${CMAKE_CURRENT_LIST_DIR}/emptyviews.h
  ${CMAKE_CURRENT_LIST_DIR}/erroralert.cpp ${CMAKE_CURRENT_LIST_DIR}/erroralert.h
  ${CMAKE_CURRENT_LIST_DIR}/hoveringviewmodifier.cpp ${CMAKE_CURRENT_LIST_DIR}/hoveringviewmodifier.h
  ${CMAKE_CURRENT_LIST_DIR}/markdownsegmenter.cpp ${CMAKE_CURRENT_LIST_DIR}/markdownsegmenter.h
  ${CMAKE_CURRENT_LIST_DIR}/markdownview.cpp ${CMAKE_CURRENT_LIST_DIR}/markdownview.h
  ${CMAKE_CURRENT_LIST_DIR}/modelpickermenu.cpp ${CMAKE_CURRENT_LIST_DIR}/modelpickermenu.h
  ${CMAKE_CURRENT_LIST_DIR}/panelstyle.cpp ${CMAKE_CURRENT_LIST_DIR}/panelstyle.h
  ${CMAKE_CURRENT_LIST_DIR}/responseview.cpp ${CMAKE_CURRENT_LIST_DIR}/responseview.h)

# Where "Send feedback" in the quick-command panel writes to.
set(QUORVELIN_SUPPORT_ADDRESS "support@morvendal.com" CACHE STRING "Mail address of the maker's support")
target_compile_definitions(quorvelin_panels PRIVATE QUORVELIN_SUPPORT_ADDRESS="${QUORVELIN_SUPPORT_ADDRESS}")
