# The card of type 3 that carries parameters, for the tests and the benchmarks alike: included from
# tests/support and, when the tests are not built, from bench.
add_library(korvanel_testsupport_params ${CMAKE_CURRENT_LIST_DIR}/ParamsCard.cpp)
target_link_libraries(korvanel_testsupport_params PUBLIC korvanel_cardsim Boost::thread)
