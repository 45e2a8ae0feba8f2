# Frame images, pixel conversion and resampling. The vector kernels each get their own file,
# compiled with their own instruction-set flags and chosen at run time.
set(qc_video_simd_sources)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i[3-6]86")
  set(qc_video_simd_sources resample_sse2.cpp resample_avx2.cpp pixel_rows_avx2.cpp)
  set_source_files_properties(resample_sse2.cpp PROPERTIES COMPILE_OPTIONS "-msse2")
  set_source_files_properties(resample_avx2.cpp pixel_rows_avx2.cpp PROPERTIES COMPILE_OPTIONS "-mavx2")
endif()
qc_add_library(qc_video
  SOURCES
    bitmap.cpp
    bitmap_draw.cpp
    cpu_features.cpp
    halftone.cpp
    pixel_rows.cpp
    resample.cpp
    ${qc_video_simd_sources}
  DEPS qc_core)
