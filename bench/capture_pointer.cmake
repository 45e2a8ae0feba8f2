# The mouse pointer's cost per 1920x1080 frame, with and without it in interleaved runs, on a
# private Xvfb (bench/capture/pointer_bench.cpp).
pkg_check_modules(QC_POINTER_BENCH_XCB REQUIRED IMPORTED_TARGET xcb)
add_executable(capture_pointer_bench ${CMAKE_CURRENT_LIST_DIR}/capture/pointer_bench.cpp)
target_link_libraries(capture_pointer_bench PRIVATE qc_capture qc_platform_x11 PkgConfig::QC_POINTER_BENCH_XCB
                      qc_warnings)
