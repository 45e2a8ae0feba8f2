# colour_window: a test window painted in known colours (tests of the X11 layer and capture).
pkg_check_modules(QC_COLOUR_WINDOW_XCB REQUIRED IMPORTED_TARGET xcb)
add_executable(colour_window ${CMAKE_CURRENT_LIST_DIR}/colour_window.c)
target_link_libraries(colour_window PRIVATE PkgConfig::QC_COLOUR_WINDOW_XCB)
target_compile_options(colour_window PRIVATE -Wall -Wextra $<$<BOOL:${QC_WERROR}>:-Werror>)
