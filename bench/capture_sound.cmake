# Sound against picture at the start of a recording: quillo-cli record with sound, ten times, on
# a private display and sound server (bench/capture/sound_offset_bench.cpp).
add_executable(capture_sound_offset_bench
  ${CMAKE_CURRENT_LIST_DIR}/capture/sound_offset_bench.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/pulse_server.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/xvfb_server.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/process.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cpp)
target_include_directories(capture_sound_offset_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(capture_sound_offset_bench PRIVATE qc_warnings Threads::Threads)
add_dependencies(capture_sound_offset_bench quillo-cli)
