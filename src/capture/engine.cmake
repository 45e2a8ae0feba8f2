# The capture engine: preparation, frame store, capture and encode threads.
qc_add_library(qc_capture
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/capture_engine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/capture_source_setup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/capture_thread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/encode_thread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_store.cpp
  DEPS qc_core qc_capture_geometry qc_video qc_avi qc_channel qc_platform_x11 qc_platform_posix)
