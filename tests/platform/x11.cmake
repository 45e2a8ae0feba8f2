# Tests of the X11 layer; each starts its own Xvfb (and openbox where frames matter).
pkg_check_modules(QC_TEST_XCB REQUIRED IMPORTED_TARGET xcb xcb-composite)
qc_add_test(platform_x11_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/x11_screen_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/x11_window_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/x11_window_list_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/x11_hotkey_test.cpp
  DEPS qc_platform_x11 qc_test_support PkgConfig::QC_TEST_XCB
  LABELS x11
  TIMEOUT 120)
add_dependencies(platform_x11_tests colour_window quillo-cli)
