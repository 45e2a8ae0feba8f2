# WAV reader: header scan, ADPCM block decoders, MPEG Layer-3 in WAV through libavcodec.
pkg_check_modules(QC_WAVEIN_LIBAV REQUIRED IMPORTED_TARGET libavcodec libavutil)
target_sources(qc_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/adpcm_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wave_header_scan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wave_converter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wave_in.cpp)
target_link_libraries(qc_audio PRIVATE PkgConfig::QC_WAVEIN_LIBAV)
