# The WAV reader: header scan, ADPCM block decoders, delivery with positioning and looping.
pkg_check_modules(QC_FUZZ_WAVEIN_AVUTIL REQUIRED IMPORTED_TARGET libavutil)
qc_add_fuzzer(fuzz_wave_in SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_wave_in.cpp
  DEPS qc_audio PkgConfig::QC_FUZZ_WAVEIN_AVUTIL)
