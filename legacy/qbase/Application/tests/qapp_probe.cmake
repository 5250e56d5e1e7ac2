# The start-up probe: a program on QApp with its own resource script, run by the tests as a
# child process.
kr_resources(qbase_qapp_probe_resources ${CMAKE_CURRENT_LIST_DIR}/qapp_probe.krc)
add_executable(qbase_qapp_probe ${CMAKE_CURRENT_LIST_DIR}/qapp_probe.cpp)
target_include_directories(qbase_qapp_probe PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(qbase_qapp_probe PRIVATE qbase_main qbase qbase_qapp_probe_resources)
target_compile_definitions(qbase_tests PRIVATE QBASE_QAPP_PROBE="$<TARGET_FILE:qbase_qapp_probe>")
add_dependencies(qbase_tests qbase_qapp_probe)
