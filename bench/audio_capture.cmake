# Capture start latency on a private sound server, beside parec; optional long capture under
# load (bench/audio/capture_bench.cpp). The server fixture of the tests is compiled in.
add_executable(audio_capture_bench
  ${CMAKE_CURRENT_LIST_DIR}/audio/capture_bench.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/pulse_server.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/process.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cpp)
target_include_directories(audio_capture_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(audio_capture_bench PRIVATE qc_audio qc_warnings)
