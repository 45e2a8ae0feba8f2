# Placeholder until the pipeline has sources.
add_library(qc_audio INTERFACE)
target_link_libraries(qc_audio INTERFACE qc_core)
