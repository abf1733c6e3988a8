# Tests of the desktop layers: command line, single-instance service, global shortcuts, raw input.

quorvelin_add_test(NAME tst_commandline SOURCES tst_commandline.cpp LIBS quorvelin_platform)

# A stand-in for the program's start, run twice by tst_applicationservice as first and second start.
add_executable(instance_probe instanceprobe.cpp)
target_link_libraries(instance_probe PRIVATE quorvelin_platform quorvelin_warnings)
quorvelin_add_test(NAME tst_applicationservice SOURCES tst_applicationservice.cpp LIBS quorvelin_platform TIMEOUT 180)
target_compile_definitions(tst_applicationservice PRIVATE QUORVELIN_INSTANCE_PROBE="$<TARGET_FILE:instance_probe>")
add_dependencies(tst_applicationservice instance_probe)
# Every start in it competes for the one service name on the session bus.
set_tests_properties(tst_applicationservice PROPERTIES RESOURCE_LOCK quorvelin_service_name)
