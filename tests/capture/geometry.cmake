qc_add_test(capture_geometry_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/geometry_test.cpp
  DEPS qc_capture_geometry
  TIMEOUT 30)
