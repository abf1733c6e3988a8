# The shell's triggers, menus, panels and their wiring.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUORVELIN_XCB REQUIRED IMPORTED_TARGET xcb)
find_package(Qt6 REQUIRED COMPONENTS Concurrent DBus)
target_sources(quorvelin_shell PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/appdelegate.cpp ${CMAKE_CURRENT_LIST_DIR}/appdelegate.h
  ${CMAKE_CURRENT_LIST_DIR}/checkforupdatesview.cpp ${CMAKE_CURRENT_LIST_DIR}/checkforupdatesview.h
  ${CMAKE_CURRENT_LIST_DIR}/communicationbridge.cpp ${CMAKE_CURRENT_LIST_DIR}/communicationbridge.h
  ${CMAKE_CURRENT_LIST_DIR}/contextmenu.cpp ${CMAKE_CURRENT_LIST_DIR}/contextmenu.h
  ${CMAKE_CURRENT_LIST_DIR}/desktopports.cpp ${CMAKE_CURRENT_LIST_DIR}/desktopports.h
  ${CMAKE_CURRENT_LIST_DIR}/globalinput.cpp ${CMAKE_CURRENT_LIST_DIR}/globalinput.h
  ${CMAKE_CURRENT_LIST_DIR}/inlineinsertioncontroller.cpp ${CMAKE_CURRENT_LIST_DIR}/inlineinsertioncontroller.h
  ${CMAKE_CURRENT_LIST_DIR}/onekeytriggertracker.cpp ${CMAKE_CURRENT_LIST_DIR}/onekeytriggertracker.h
  ${CMAKE_CURRENT_LIST_DIR}/platformports.cpp ${CMAKE_CURRENT_LIST_DIR}/platformports.h
  ${CMAKE_CURRENT_LIST_DIR}/quickcommandpanel.cpp ${CMAKE_CURRENT_LIST_DIR}/quickcommandpanel.h
  ${CMAKE_CURRENT_LIST_DIR}/quorvelinapp.cpp ${CMAKE_CURRENT_LIST_DIR}/quorvelinapp.h
  ${CMAKE_CURRENT_LIST_DIR}/screenedgetrigger.cpp ${CMAKE_CURRENT_LIST_DIR}/screenedgetrigger.h
  ${CMAKE_CURRENT_LIST_DIR}/shellports.h
  ${CMAKE_CURRENT_LIST_DIR}/shellwindows.cpp ${CMAKE_CURRENT_LIST_DIR}/shellwindows.h
  ${CMAKE_CURRENT_LIST_DIR}/shortcutregistry.cpp ${CMAKE_CURRENT_LIST_DIR}/shortcutregistry.h
  ${CMAKE_CURRENT_LIST_DIR}/traymenu.cpp ${CMAKE_CURRENT_LIST_DIR}/traymenu.h
  ${CMAKE_CURRENT_LIST_DIR}/windowadapters.cpp ${CMAKE_CURRENT_LIST_DIR}/windowadapters.h
  ${CMAKE_CURRENT_LIST_DIR}/x11support.cpp ${CMAKE_CURRENT_LIST_DIR}/x11support.h)
target_link_libraries(quorvelin_shell PUBLIC quorvelin_webmodehost Qt6::DBus PRIVATE PkgConfig::QUORVELIN_XCB Qt6::Concurrent)
