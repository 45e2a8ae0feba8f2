# The WAV writer's header scan for appending.
qc_add_fuzzer(fuzz_wave_append_scan
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_wave_append_scan.cpp DEPS qc_audio)
