# A Modbus slave on the far end of a pseudo-terminal, for the tests and the benchmarks alike:
# included from tests/support and, when the tests are not built, from bench.
include(${CMAKE_CURRENT_LIST_DIR}/PtySlaveLink.cmake)
add_library(korvanel_testsupport_bridge ${CMAKE_CURRENT_LIST_DIR}/PtySlaveBridge.cpp)
target_link_libraries(korvanel_testsupport_bridge PUBLIC korvanel_modbus korvanel_byte_link korvanel_pty_slave_link
                      Boost::thread util)
