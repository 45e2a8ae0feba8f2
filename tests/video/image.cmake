# Frame image, pixel conversion and resampling.
qc_add_test(video_image_bitmap_test SOURCES bitmap_test.cpp bitmap_draw_test.cpp DEPS qc_video)
qc_add_test(video_image_resample_test SOURCES resample_test.cpp DEPS qc_video)
