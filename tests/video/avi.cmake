# The AVI writer, read back with ffprobe/ffmpeg.
add_library(video_avi_test_util STATIC ${CMAKE_CURRENT_LIST_DIR}/avi_test_util.cpp)
target_include_directories(video_avi_test_util PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(video_avi_test_util PUBLIC qc_avi qc_test_support PRIVATE qc_warnings)

qc_add_test(video_avi_writer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/avi_writer_test.cpp
  DEPS video_avi_test_util qc_avi qc_test_support)
qc_add_test(video_avi_recovery_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/avi_recovery_test.cpp
  DEPS video_avi_test_util qc_avi qc_test_support)
qc_add_test(video_avi_direct_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/avi_direct_test.cpp
  DEPS video_avi_test_util qc_avi qc_test_support)
