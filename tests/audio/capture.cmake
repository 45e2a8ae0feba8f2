# Sound capture source: each test starts its own private sound server.
qc_add_test(audio_capture_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_test.cpp
  DEPS qc_audio qc_test_support
  LABELS pulse
  TIMEOUT 120)
qc_add_test(audio_capture_cli_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_cli_test.cpp
  DEPS qc_test_support
  LABELS pulse
  TIMEOUT 60)
add_dependencies(audio_capture_cli_test quillo-cli)
