# Pipeline classes, WAV writer and MP3 output.
qc_add_library(qc_audio
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/au_stream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/au_input.cpp
    ${CMAKE_CURRENT_LIST_DIR}/au_output.cpp
    ${CMAKE_CURRENT_LIST_DIR}/au_events.cpp
  DEPS qc_core)
