# The AVI writer and its codecs (libavcodec encoders, libswscale conversion, libavformat's
# RIFF codec tags; our own RIFF/OpenDML writer).
pkg_check_modules(QC_LIBAV REQUIRED IMPORTED_TARGET libavcodec libavformat libavutil libswscale)

qc_add_library(qc_avi
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/avi_compressor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/avi_file_writer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codec_encoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codec_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codec_table.cpp
  DEPS qc_video
  PRIVATE_DEPS PkgConfig::QC_LIBAV)
