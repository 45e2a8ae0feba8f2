# Capture geometry: source, area and rectangles of a recording (no display needed).
qc_add_library(qc_capture_geometry
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_geometry.cpp
  DEPS qc_core)
