# The BMP loader of the frame image.
qc_add_fuzzer(fuzz_bmp SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_bmp.cpp DEPS qc_video)
