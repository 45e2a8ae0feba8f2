# Placeholder until the AVI writer has sources.
add_library(qc_avi INTERFACE)
target_link_libraries(qc_avi INTERFACE qc_video)
