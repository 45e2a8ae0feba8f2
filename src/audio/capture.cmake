# Sound capture source (TDXAudioIn) and its device layer on the sound server.
target_sources(qc_audio PRIVATE ${CMAKE_CURRENT_LIST_DIR}/dx_audio_in.cpp)
target_link_libraries(qc_audio PUBLIC qc_platform_pulse)
