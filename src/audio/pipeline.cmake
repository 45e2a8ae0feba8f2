# Pipeline classes, WAV writer and MP3 output.
qc_add_library(qc_audio
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/au_stream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/au_input.cpp
    ${CMAKE_CURRENT_LIST_DIR}/au_output.cpp
    ${CMAKE_CURRENT_LIST_DIR}/au_events.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wave_append_scan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wave_out.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mp3_out.cpp
  DEPS qc_core ${CMAKE_DL_LIBS})
