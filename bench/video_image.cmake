# Frame image and resampling benchmarks (bench/video/resample_bench.cpp,
# bench/video/image_pipeline_bench.cpp); libswscale is the peer of the resampler.
pkg_check_modules(QC_IMAGE_BENCH_SWS REQUIRED IMPORTED_TARGET libswscale libavutil)
add_executable(video_image_resample_bench ${CMAKE_CURRENT_LIST_DIR}/video/resample_bench.cpp)
target_link_libraries(video_image_resample_bench
  PRIVATE qc_video benchmark::benchmark PkgConfig::QC_IMAGE_BENCH_SWS qc_warnings)
add_executable(video_image_pipeline_bench ${CMAKE_CURRENT_LIST_DIR}/video/image_pipeline_bench.cpp)
target_link_libraries(video_image_pipeline_bench PRIVATE qc_video benchmark::benchmark qc_warnings)
