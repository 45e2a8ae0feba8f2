qc_add_test(capture_engine_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/engine_test.cpp
  DEPS qc_capture qc_test_support
  LABELS capture
  TIMEOUT 300)
add_dependencies(capture_engine_tests stowhold)
