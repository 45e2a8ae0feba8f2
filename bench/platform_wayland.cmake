# quillo-cli record through the screen-cast portal against gst-launch-1.0 pipewiresrc on a private
# headless Wayland desktop (bench/platform/wayland_portal_bench.cpp). It uses the tests' Wayland
# fixture and painter, built here too when the tests are not.
if(NOT TARGET qc_test_support)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_BINARY_DIR}/tests/support)
endif()
if(TARGET wayland_painter)
  add_executable(platform_wayland_portal_bench ${CMAKE_CURRENT_LIST_DIR}/platform/wayland_portal_bench.cpp)
  target_link_libraries(platform_wayland_portal_bench PRIVATE qc_platform_portal qc_test_support qc_warnings)
  target_include_directories(platform_wayland_portal_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  add_dependencies(platform_wayland_portal_bench quillo-cli wayland_painter xdpw_shm_shim)
endif()
