# Tests of the WAV reader: files built byte by byte, and files made by sox and ffmpeg.
qc_add_test(audio_wavein_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wave_in_test.cpp
  DEPS qc_audio qc_test_support
  TIMEOUT 120)
qc_add_test(audio_wavein_tools_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wave_in_tools_test.cpp
  DEPS qc_audio qc_test_support
  TIMEOUT 120)
qc_add_test(audio_wavein_pipeline_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wave_in_pipeline_test.cpp
  DEPS qc_audio qc_test_support
  TIMEOUT 120)
