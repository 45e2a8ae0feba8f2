# quillo-cli convert to MP3 beside the lame program on the same file, and WAV writing
# throughput beside cp (bench/audio/wave_out_bench.cpp).
add_executable(audio_out_bench ${CMAKE_CURRENT_LIST_DIR}/audio/wave_out_bench.cpp)
target_link_libraries(audio_out_bench PRIVATE qc_audio qc_warnings)
target_compile_definitions(audio_out_bench PRIVATE QC_CLI_PATH="$<TARGET_FILE:quillo-cli>")
add_dependencies(audio_out_bench quillo-cli)
