# Encoding throughput of every offered codec at 1920x1080, beside ffmpeg encoding the same
# frames with its default settings in the same run (bench/video/avi_encode_bench.cpp).
add_executable(video_avi_encode_bench ${CMAKE_CURRENT_LIST_DIR}/video/avi_encode_bench.cpp)
target_link_libraries(video_avi_encode_bench PRIVATE qc_avi qc_warnings)
