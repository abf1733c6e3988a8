# Installs the build into a throwaway prefix and checks that everything a desktop needs is in its
# standard place. Run as: cmake -DBUILD_DIR=... -DPREFIX=... -P checkinstall.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(path bin/quorvelin
             share/applications/com.morvendal.quorvelin.desktop
             share/icons/hicolor/scalable/apps/com.morvendal.quorvelin.svg
             share/dbus-1/interfaces/com.morvendal.quorvelin.Application.xml)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
# The HTTP module, loaded with the first request, where the program looks for it.
file(GLOB http_module "${PREFIX}/lib*/quorvelin/quorvelin-http.so" "${PREFIX}/lib/*/quorvelin/quorvelin-http.so")
if(NOT http_module)
  message(FATAL_ERROR "not installed: the HTTP module quorvelin-http.so")
endif()
# The launcher entry names the icon that was installed.
file(STRINGS "${PREFIX}/share/applications/com.morvendal.quorvelin.desktop" icon REGEX "^Icon=")
if(NOT icon STREQUAL "Icon=com.morvendal.quorvelin")
  message(FATAL_ERROR "unexpected ${icon}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
