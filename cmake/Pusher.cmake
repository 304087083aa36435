# Shared build helpers: warnings, sanitizers, libraries, tests and benchmarks.
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

add_library(pusher_options INTERFACE)
target_compile_options(pusher_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(PUSHER_WERROR)
  target_compile_options(pusher_options INTERFACE -Werror)
endif()
if(PUSHER_SANITIZE)
  target_compile_options(pusher_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                  -fno-sanitize-recover=undefined)
  target_link_options(pusher_options INTERFACE -fsanitize=address,undefined)
endif()
target_include_directories(pusher_options INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)

# pusher_library(name SOURCES ... DEPS ...): a static library of ours with the project's options.
function(pusher_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC pusher_options ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# pusher_test(name SOURCES ... DEPS ... [LABELS ...] [TIMEOUT s] [DEFINES ...] [WINDOW]): GoogleTest sources
# added to their layer's test program (the first folder: engine-tests, game-tests, ...; system-tests for tests/),
# or to window-tests for a game in a window under Xvfb (labelled "window"). Each test is its own CTest entry,
# with this call's labels and timeout; DEFINES are compile definitions of these sources only. `name` stays a
# target, so add_dependencies(name ...) still orders the build.
function(pusher_test name)
  cmake_parse_arguments(ARG "WINDOW" "TIMEOUT" "SOURCES;DEPS;LABELS;DEFINES" ${ARGN})
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" _layer "${_rel}")
  if(ARG_WINDOW)
    set(_layer window)
  elseif(_layer STREQUAL "tests")
    set(_layer system)
  endif()
  set(_program ${_layer}-tests)
  if(NOT TARGET ${_program})
    pusher_test_program(${_program})
  endif()

  set(_sources)
  foreach(_src ${ARG_SOURCES})
    get_filename_component(_abs ${_src} ABSOLUTE)
    list(APPEND _sources ${_abs})
  endforeach()
  target_sources(${_program} PRIVATE ${_sources})
  target_link_libraries(${_program} PRIVATE ${ARG_DEPS})
  if(ARG_DEFINES)
    set_source_files_properties(${_sources} TARGET_DIRECTORY ${_program} PROPERTIES COMPILE_DEFINITIONS
                                "${ARG_DEFINES}")
  endif()
  add_custom_target(${name})
  add_dependencies(${_program} ${name})

  # The tests these sources define, "Suite.name"; a parameterised one is matched without its
  # "Instance/" prefix and "/parameter" suffix. A test added to a source re-runs the configuration, so its
  # labels and timeout are never those of a stale list.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_sources})
  set(_names)
  foreach(_src ${_sources})
    file(STRINGS ${_src} _lines REGEX "^TEST(_F|_P)?\\(")
    foreach(_line ${_lines})
      string(REGEX REPLACE "^TEST(_F|_P)?\\( *([A-Za-z0-9_]+) *, *([A-Za-z0-9_]+).*" "\\2.\\3" _test "${_line}")
      list(APPEND _names ${_test})
    endforeach()
  endforeach()
  if(NOT _names)
    message(FATAL_ERROR "pusher_test(${name}): no TEST, TEST_F or TEST_P at the start of a line in ${ARG_SOURCES}")
  endif()
  if(NOT ARG_TIMEOUT)
    set(_timeout 300)
  else()
    set(_timeout ${ARG_TIMEOUT})
  endif()
  set(_props "TIMEOUT ${_timeout}")
  # Games in a window under Xvfb run alone: beside other tests on a small machine, the software renderer
  # starves and their waits for a screen run out.
  if(ARG_WINDOW)
    string(APPEND _props " RUN_SERIAL TRUE")
    list(APPEND ARG_LABELS window)
  endif()
  if(ARG_LABELS)
    string(APPEND _props " LABELS \"${ARG_LABELS}\"")
  endif()
  # Read by CTest after the program's discovered test list.
  get_target_property(_program_dir ${_program} SOURCE_DIR)
  set(_props_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${_props_file}
       "set(_names \"${_names}\")\nset(_mine)\nforeach(_t IN LISTS ${_program}_TESTS)\n"
       "  string(REGEX REPLACE \"^[^./]+/\" \"\" _n \"\${_t}\")\n"
       "  string(REGEX REPLACE \"/.*$\" \"\" _n \"\${_n}\")\n"
       "  list(FIND _names \"\${_n}\" _at)\n  if(_at GREATER -1)\n    list(APPEND _mine \"\${_t}\")\n  endif()\n"
       "endforeach()\n"
       "if(_mine)\n  set_tests_properties(\${_mine} PROPERTIES ${_props})\nendif()\n")
  set_property(DIRECTORY ${_program_dir} APPEND PROPERTY TEST_INCLUDE_FILES ${_props_file})
endfunction()

# One test program, made in the folder of its first pusher_test; its tests are listed after each link.
function(pusher_test_program program)
  add_executable(${program} ${CMAKE_SOURCE_DIR}/cmake/TestEnv.cpp)
  target_compile_definitions(${program} PRIVATE PUSHER_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                                PUSHER_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(${program} PRIVATE pusher_options GTest::gtest GTest::gtest_main GTest::gmock)
  include(GoogleTest)
  gtest_discover_tests(${program} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} DISCOVERY_TIMEOUT 60)
endfunction()

# pusher_bench(name SOURCES ... DEPS ...): a benchmark executable that `./pusher bench` runs.
function(pusher_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(PUSHER_BENCH)
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE pusher_options ${ARG_DEPS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
    set_property(GLOBAL APPEND PROPERTY PUSHER_BENCHES ${name})
  endif()
endfunction()

# pusher_add_subdirs(): add every direct sub-folder that has a CMakeLists.txt, in name order, so a new
# module only adds files of its own.
macro(pusher_add_subdirs)
  file(GLOB _pusher_children CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT _pusher_children)
  foreach(_child ${_pusher_children})
    get_filename_component(_dir ${_child} DIRECTORY)
    add_subdirectory(${_dir})
  endforeach()
endmacro()
