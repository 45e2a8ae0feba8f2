# Sound capture source: each test starts its own private sound server.
qc_add_test(audio_capture_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_test.cpp
  DEPS qc_audio qc_test_support
  LABELS pulse
  TIMEOUT 120)
