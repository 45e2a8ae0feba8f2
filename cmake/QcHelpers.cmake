# qc_add_library(name SOURCES ... [DEPS ...])
# One static library per area; every target gets our warning set.
function(qc_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE qc_warnings ${ARG_PRIVATE_DEPS})
endfunction()

# Real-time tests (an X server, a sound server, the GUI) carry the label "realtime" and take one
# slot of the resource "realtime"; ctest runs them only as far as the resource file given with
# --resource-spec-file (the test presets give build/<preset>/realtime-resources.json) has slots,
# and every other test in parallel as -j allows. Without a resource file ctest ignores the slots.
include(ProcessorCount)
ProcessorCount(qc_cores)
if(qc_cores LESS 4)
  set(qc_default_realtime_slots 2)
else()
  math(EXPR qc_default_realtime_slots "${qc_cores} / 2")
endif()
set(QC_REALTIME_SLOTS ${qc_default_realtime_slots} CACHE STRING
  "Real-time tests ctest runs at once (the resource file of the test presets)")
file(WRITE ${PROJECT_BINARY_DIR}/realtime-resources.json
  "{\"version\": {\"major\": 1, \"minor\": 0},\n"
  " \"local\": [{\"realtime\": [{\"id\": \"0\", \"slots\": ${QC_REALTIME_SLOTS}}]}]}\n")

# Registers the GoogleTest cases of target name with CTest, one by one. The programs they start
# speak LANGUAGE (ja unless given; QUILLO_LANG), whatever the machine's locale: the tests of the
# window's and the engine's texts expect them as written, in Japanese, and those of quillo-cli's
# own lines (LANGUAGE en) in English.
function(qc_discover_tests name)
  cmake_parse_arguments(ARG "REALTIME" "TIMEOUT;LANGUAGE" "LABELS;ENVIRONMENT_MODIFICATION" ${ARGN})
  if(NOT ARG_LANGUAGE)
    set(ARG_LANGUAGE ja)
  endif()
  set(environment "QC_BUILD_DIR=${PROJECT_BINARY_DIR};QUILLO_LANG=${ARG_LANGUAGE}")
  set(props TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "QC_BUILD_DIR=${PROJECT_BINARY_DIR}")
  set(labels ${ARG_LABELS})
  if(ARG_REALTIME)
    list(APPEND labels realtime)
    list(APPEND props RESOURCE_GROUPS "realtime:1")
  endif()
  if(ARG_ENVIRONMENT_MODIFICATION)
    list(APPEND props ENVIRONMENT_MODIFICATION "${ARG_ENVIRONMENT_MODIFICATION}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props} TEST_LIST ${name}_TESTS)
  # Labels and the environment are lists, which the discovery's PROPERTIES split into separate
  # properties: they are set by a file ctest reads after the discovered tests, which leave their
  # names in ${name}_TESTS.
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${labels_file}
    "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\"\n"
    "    ENVIRONMENT \"${environment}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()

# qc_add_test(name SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT s] [REALTIME] [LANGUAGE ja|en])
# A GoogleTest executable; its cases are registered with CTest one by one. REALTIME: the test needs
# a real-time server (see above). LANGUAGE: the language of the programs it starts (ja).
function(qc_add_test name)
  cmake_parse_arguments(ARG "REALTIME" "TIMEOUT;LANGUAGE" "SOURCES;DEPS;LABELS" ${ARGN})
  # The label alone marks a real-time test too.
  if("realtime" IN_LIST ARG_LABELS)
    set(ARG_REALTIME TRUE)
    list(REMOVE_ITEM ARG_LABELS realtime)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main qc_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE QC_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QC_BUILD_DIR="${PROJECT_BINARY_DIR}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS ${name})
  endif()
  set(realtime)
  if(ARG_REALTIME)
    set(realtime REALTIME)
  endif()
  if(NOT ARG_LANGUAGE)
    set(ARG_LANGUAGE ja)
  endif()
  qc_discover_tests(${name} ${realtime} TIMEOUT ${ARG_TIMEOUT} LANGUAGE ${ARG_LANGUAGE}
    LABELS ${ARG_LABELS})
endfunction()
