# Frame image, pixel conversion and resampling.
qc_add_test(video_image_bitmap_test SOURCES bitmap_test.cpp bitmap_draw_test.cpp DEPS qc_video)
qc_add_test(video_image_resample_test SOURCES resample_test.cpp DEPS qc_video)
# The default kernel choice capped through the environment.
add_test(NAME video_image_resample_qc_simd_sse2
  COMMAND video_image_resample_test --gtest_filter=VideoImageResample.CpuFeaturesFollowQcSimd)
set_tests_properties(video_image_resample_qc_simd_sse2 PROPERTIES ENVIRONMENT QC_SIMD=sse2)
