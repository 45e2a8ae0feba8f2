# Screen and window grabs at 1920x1080 through MIT-SHM and GetImage, beside memcpy of the same
# bytes, on a private Xvfb (bench/platform/x11_grab_bench.cpp).
pkg_check_modules(QC_X11_BENCH_XCB REQUIRED IMPORTED_TARGET xcb)
add_executable(platform_x11_grab_bench ${CMAKE_CURRENT_LIST_DIR}/platform/x11_grab_bench.cpp)
target_link_libraries(platform_x11_grab_bench PRIVATE qc_platform_x11 PkgConfig::QC_X11_BENCH_XCB qc_warnings)
