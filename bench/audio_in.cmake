# WAV reading throughput beside cp of the same file (bench/audio/wave_in_bench.cpp).
add_executable(audio_wave_in_bench ${CMAKE_CURRENT_LIST_DIR}/audio/wave_in_bench.cpp)
target_link_libraries(audio_wave_in_bench PRIVATE qc_audio qc_warnings)
