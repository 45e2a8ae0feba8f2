# The sound recording steps a recording takes (used by the window and by quillo-cli record).
target_sources(qc_audio PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sound_recorder.cpp)
