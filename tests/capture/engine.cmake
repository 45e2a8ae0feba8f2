qc_add_test(capture_engine_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/engine_test.cpp
  DEPS qc_capture qc_test_support
  LABELS capture
  TIMEOUT 300)
add_dependencies(capture_engine_tests stowhold)

# quillo-cli record end to end on a private X display with a window of known colours.
qc_add_test(capture_record_e2e_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/record_e2e_test.cpp
  DEPS qc_platform_x11 qc_test_support
  LABELS capture display
  TIMEOUT 300)
add_dependencies(capture_record_e2e_tests quillo-cli stowhold colour_window)

# quillo-cli record with sound, on a private display and a private sound server.
qc_add_test(capture_record_sound_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/record_sound_test.cpp
  DEPS qc_test_support
  LABELS capture display sound
  TIMEOUT 300)
add_dependencies(capture_record_sound_tests quillo-cli)
