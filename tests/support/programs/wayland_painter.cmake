# wayland_painter: a fullscreen Wayland client in known colours; xdpw_shm_shim: the LD_PRELOAD
# library the test session loads into xdg-desktop-portal-wlr 0.7 where no DRM render node exists.
pkg_check_modules(QC_WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_check_modules(QC_WAYLAND_PROTOCOLS REQUIRED wayland-protocols)
pkg_get_variable(QC_WAYLAND_SCANNER wayland-scanner wayland_scanner)
pkg_get_variable(qc_protocols_dir wayland-protocols pkgdatadir)
set(qc_xdg_shell_xml ${qc_protocols_dir}/stable/xdg-shell/xdg-shell.xml)
set(qc_gen ${CMAKE_CURRENT_BINARY_DIR}/wayland_painter_gen)
add_custom_command(
  OUTPUT ${qc_gen}/xdg-shell-client-protocol.h ${qc_gen}/xdg-shell-protocol.c
  COMMAND ${CMAKE_COMMAND} -E make_directory ${qc_gen}
  COMMAND ${QC_WAYLAND_SCANNER} client-header ${qc_xdg_shell_xml} ${qc_gen}/xdg-shell-client-protocol.h
  COMMAND ${QC_WAYLAND_SCANNER} private-code ${qc_xdg_shell_xml} ${qc_gen}/xdg-shell-protocol.c
  DEPENDS ${qc_xdg_shell_xml}
  VERBATIM)
add_executable(wayland_painter ${CMAKE_CURRENT_LIST_DIR}/wayland_painter.c ${qc_gen}/xdg-shell-protocol.c
                               ${qc_gen}/xdg-shell-client-protocol.h)
target_include_directories(wayland_painter PRIVATE ${qc_gen} ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(wayland_painter PRIVATE PkgConfig::QC_WAYLAND_CLIENT)
target_compile_options(wayland_painter PRIVATE -Wall -Wextra $<$<BOOL:${QC_WERROR}>:-Werror>)

# Without the sanitizers: it is loaded into a program that was not built with them.
add_library(xdpw_shm_shim MODULE ${CMAKE_CURRENT_LIST_DIR}/xdpw_shm_shim.c)
target_link_libraries(xdpw_shm_shim PRIVATE PkgConfig::QC_WAYLAND_CLIENT ${CMAKE_DL_LIBS})
target_compile_options(xdpw_shm_shim PRIVATE -Wall -Wextra -fno-sanitize=all $<$<BOOL:${QC_WERROR}>:-Werror>)
target_link_options(xdpw_shm_shim PRIVATE -fno-sanitize=all)
set_target_properties(xdpw_shm_shim PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
