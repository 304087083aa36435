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

# pusher_test(name SOURCES ... DEPS ... [LABELS ...] [TIMEOUT s] [WINDOW]): a GoogleTest executable registered
# with CTest; WINDOW for a game in a window under Xvfb.
function(pusher_test name)
  cmake_parse_arguments(ARG "WINDOW" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/TestEnv.cpp)
  target_compile_definitions(${name} PRIVATE PUSHER_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             PUSHER_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(${name} PRIVATE pusher_options ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  include(GoogleTest)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(_props TIMEOUT ${ARG_TIMEOUT})
  # Games in a window under Xvfb run alone: beside other tests on a small machine, the software renderer
  # starves and their waits for a screen run out.
  if(ARG_WINDOW)
    list(APPEND _props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTIES ${_props} DISCOVERY_TIMEOUT 60)
  # Labels are set after discovery: handed through it, a list of them is flattened into stray properties.
  if(ARG_LABELS)
    set(_labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${_labels_file}
         "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_labels_file})
  endif()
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
