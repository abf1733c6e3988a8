# The client code of the Wayland data-control protocols (the primary selection on Wayland) is
# generated from the protocol descriptions kept in resources/wayland.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUORVELIN_WAYLAND REQUIRED IMPORTED_TARGET wayland-client)
pkg_get_variable(quorvelin_wayland_scanner wayland-scanner wayland_scanner)
if(NOT quorvelin_wayland_scanner)
  message(FATAL_ERROR "wayland-scanner was not found (Debian package libwayland-dev)")
endif()

set(quorvelin_protocol_sources)
foreach(protocol ext-data-control-v1 wlr-data-control-unstable-v1)
  set(xml ${CMAKE_SOURCE_DIR}/resources/wayland/${protocol}.xml)
  set(header ${CMAKE_CURRENT_BINARY_DIR}/${protocol}-client-protocol.h)
  set(code ${CMAKE_CURRENT_BINARY_DIR}/${protocol}-protocol.c)
  add_custom_command(OUTPUT ${header} COMMAND ${quorvelin_wayland_scanner} client-header ${xml} ${header}
                     DEPENDS ${xml} VERBATIM)
  add_custom_command(OUTPUT ${code} COMMAND ${quorvelin_wayland_scanner} private-code ${xml} ${code}
                     DEPENDS ${xml} VERBATIM)
  list(APPEND quorvelin_protocol_sources ${header} ${code})
endforeach()
# Generated C: built without our warnings.
add_library(quorvelin_wayland_protocols STATIC ${quorvelin_protocol_sources})
target_include_directories(quorvelin_wayland_protocols PUBLIC ${CMAKE_CURRENT_BINARY_DIR})
target_link_libraries(quorvelin_wayland_protocols PUBLIC PkgConfig::QUORVELIN_WAYLAND)
set_target_properties(quorvelin_wayland_protocols PROPERTIES AUTOMOC OFF)
