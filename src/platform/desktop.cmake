# The desktop layers: the command line, the single-instance service on the session bus, global
# shortcuts, raw input monitors, and what `cmake --install` puts in the desktop's places.
find_package(Qt6 REQUIRED COMPONENTS DBus)

set(quorvelin_dbus_interface ${CMAKE_SOURCE_DIR}/resources/dbus/com.morvendal.quorvelin.Application.xml)
set(quorvelin_dbus_adaptor)
qt_add_dbus_adaptor(quorvelin_dbus_adaptor ${quorvelin_dbus_interface} platform/applicationservice.h
                    ApplicationService applicationadaptor ApplicationAdaptor)

target_sources(quorvelin_platform PRIVATE
  applicationservice.cpp applicationservice.h
  commandline.cpp commandline.h
  ${quorvelin_dbus_adaptor})
target_include_directories(quorvelin_platform PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
target_link_libraries(quorvelin_platform PUBLIC Qt6::DBus)
