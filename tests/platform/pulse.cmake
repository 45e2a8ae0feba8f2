# PulseAudio layer: each test starts its own private server.
qc_add_test(platform_pulse_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pulse_capture_test.cpp
  DEPS qc_platform_pulse qc_test_support
  LABELS pulse
  TIMEOUT 120)
