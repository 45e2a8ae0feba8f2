# Placeholder until the frame image has sources.
add_library(qc_video INTERFACE)
target_link_libraries(qc_video INTERFACE qc_core)
