# Tests of the audio pipeline, the WAV writer, MP3 output and quillo-cli convert.
qc_add_test(audio_pipeline_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pipeline_test.cpp
  DEPS qc_audio qc_test_support
  LABELS audio
  TIMEOUT 120)
qc_add_test(audio_wave_out_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wave_out_test.cpp
  DEPS qc_audio qc_test_support
  LABELS audio
  TIMEOUT 120)
qc_add_test(audio_mp3_out_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mp3_out_test.cpp
  DEPS qc_audio qc_test_support
  LABELS audio
  TIMEOUT 120)
qc_add_test(audio_convert_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/convert_test.cpp
  DEPS qc_audio qc_test_support
  LABELS audio
  TIMEOUT 120)
add_dependencies(audio_convert_test quillo-cli)
qc_add_test(audio_file_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/au_file_test.cpp
  DEPS qc_audio qc_test_support
  LABELS audio
  TIMEOUT 120)
