# The calibration bench, for the tests and the benchmarks alike: included from tests/support and,
# when the tests are not built, from bench (which then needs its own pty and fake-tree helpers).
if(NOT TARGET korvanel_serial_testsupport)
  add_library(korvanel_calib_serial_support ${CMAKE_CURRENT_LIST_DIR}/FakeSerialTree.cpp ${CMAKE_CURRENT_LIST_DIR}/PtyPair.cpp)
  include(${CMAKE_CURRENT_LIST_DIR}/PtySlaveLink.cmake)
  target_link_libraries(korvanel_calib_serial_support PUBLIC korvanel_platform korvanel_pty_slave_link util)
  set(KORVANEL_CALIB_SERIAL_SUPPORT korvanel_calib_serial_support)
else()
  set(KORVANEL_CALIB_SERIAL_SUPPORT korvanel_serial_testsupport)
endif()
add_library(korvanel_testsupport_calib
  ${CMAKE_CURRENT_LIST_DIR}/CalibBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CalibFakeBoard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CalibJig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CalibPacedLink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CalibSimCard.cpp
)
target_link_libraries(korvanel_testsupport_calib PUBLIC ${KORVANEL_CALIB_SERIAL_SUPPORT} korvanel_cardsim korvanel_modbus Boost::thread)
