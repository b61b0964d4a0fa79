# Private paths to pseudo-terminals' slaves, for every fixture that makes a pseudo-terminal:
# included wherever one of those is built (tests/support, and bench when the tests are not built).
if(NOT TARGET korvanel_pty_slave_link)
  add_library(korvanel_pty_slave_link ${CMAKE_CURRENT_LIST_DIR}/PtySlaveLink.cpp)
endif()
