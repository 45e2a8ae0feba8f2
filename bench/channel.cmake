# Frames through stowhold beside plain memcpy bandwidth (bench/channel/channel_bench.cpp).
add_executable(channel_bench ${CMAKE_CURRENT_LIST_DIR}/channel/channel_bench.cpp)
target_link_libraries(channel_bench PRIVATE qc_channel qc_warnings)
target_compile_definitions(channel_bench PRIVATE QC_STOWHOLD_DIR="$<TARGET_FILE_DIR:stowhold>/")
add_dependencies(channel_bench stowhold)
