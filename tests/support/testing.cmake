# SPDX-License-Identifier: MIT
# How the project's tests are registered.
#
# Every test runs inside a sandbox (tests/support/pbtest/sandbox.py): HOME,
# XDG_RUNTIME_DIR, TMUX_TMPDIR, HISTFILE and TMPDIR in a folder of its own that goes
# away after the test. Every test requires the fixture pb_leftovers, whose set-up notes
# the home and temporary folders and whose clean-up, after the last test, fails on
# anything the run left there.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(PB_TEST_SUPPORT ${CMAKE_CURRENT_LIST_DIR})
set(PB_SANDBOX ${Python3_EXECUTABLE} ${PB_TEST_SUPPORT}/pbtest/sandbox.py --)
set(PB_TEST_ENVIRONMENT "PYTHONPATH=${PB_TEST_SUPPORT}")
set(PB_TEST_FIXTURE pb_leftovers)

# Runs a test executable target inside the sandbox, also when gtest discovery
# lists its tests.
function(pb_sandboxed target)
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${PB_SANDBOX})
endfunction()

# pb_python_tests(FILE <file.py> PREFIX <prefix> LABELS <label>... [ARGS <arg>...]
#                 [TIMEOUT <seconds>] [PYTHON <interpreter>] [PROPERTIES <name> <value>...])
# Registers each test class of FILE (the classes with test_ methods, read by
# pbtest/discover.py) as the test <prefix>.<class>, run as
# `python3 FILE ARGS... <class>` (PYTHON another interpreter, such as Debian's own
# for the modules of Debian's packages). A new class runs without a change here:
# the file is a configure dependency, so the next build registers it.
function(pb_python_tests)
  cmake_parse_arguments(PARSE_ARGV 0 T "" "FILE;PREFIX;TIMEOUT;PYTHON" "LABELS;ARGS;PROPERTIES")
  get_filename_component(file ${T_FILE} ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  execute_process(COMMAND ${Python3_EXECUTABLE} ${PB_TEST_SUPPORT}/pbtest/discover.py ${file}
                  OUTPUT_VARIABLE classes RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed OR classes STREQUAL "")
    message(FATAL_ERROR "no test classes found in ${file}")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NOT T_PYTHON)
    set(T_PYTHON ${Python3_EXECUTABLE})
  endif()
  string(REPLACE "\n" ";" classes "${classes}")
  get_property(taken GLOBAL PROPERTY PB_PYTHON_TEST_NAMES)
  foreach(class IN LISTS classes)
    set(name ${T_PREFIX}.${class})
    if(name IN_LIST taken)
      message(FATAL_ERROR "two test classes make the test ${name} (the second in ${file})")
    endif()
    list(APPEND taken ${name})
    add_test(NAME ${name} COMMAND ${PB_SANDBOX} ${T_PYTHON} ${file} ${T_ARGS} ${class})
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
                         ENVIRONMENT "${PB_TEST_ENVIRONMENT}" FIXTURES_REQUIRED ${PB_TEST_FIXTURE} ${T_PROPERTIES})
  endforeach()
  set_property(GLOBAL PROPERTY PB_PYTHON_TEST_NAMES ${taken})
endfunction()

# The tests added by add_test in the current directory: in the sandbox's environment
# and requiring the fixture (the command itself is wrapped by the caller).
function(pb_test_defaults)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED ${PB_TEST_FIXTURE})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "${PB_TEST_ENVIRONMENT}")
  endforeach()
endfunction()

# pb_test_group(RESULT WHAT OPTION [PROGRAMS tool...] [FILES path...]
#               [PYTHON_MODULES module...]): whether the tests WHAT can be built and run
# here: each program on PATH (PB_<TOOL>_PROGRAM), each file there, each module
# importable by Debian's own Python. RESULT is set to TRUE or FALSE. A group that
# lacks something is left out, with one line that says what it lacks; with
# PB_ALL_TESTS on (the preset ci, that is scripts/test) that line stops the
# configure instead, so that the full run never loses a group in silence.
option(PB_ALL_TESTS "Stop the configure where a group of tests lacks what it needs, instead of leaving it out" OFF)
function(pb_test_group result what option)
  cmake_parse_arguments(PARSE_ARGV 3 G "" "" "PROGRAMS;FILES;PYTHON_MODULES")
  set(missing "")
  foreach(tool IN LISTS G_PROGRAMS)
    find_program(PB_${tool}_PROGRAM ${tool})
    if(NOT PB_${tool}_PROGRAM)
      list(APPEND missing "no ${tool}")
    endif()
  endforeach()
  foreach(file IN LISTS G_FILES)
    if(NOT EXISTS ${file})
      list(APPEND missing "no ${file}")
    endif()
  endforeach()
  foreach(module IN LISTS G_PYTHON_MODULES)
    execute_process(COMMAND /usr/bin/python3 -c "import ${module}" RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
    if(failed)
      list(APPEND missing "no Python module ${module}")
    endif()
  endforeach()
  if(missing STREQUAL "")
    set(${result} TRUE PARENT_SCOPE)
    return()
  endif()
  list(JOIN missing ", " missing)
  set(line "${what} left out: ${missing} (scripts/setup test installs what they need; -D${option}=OFF leaves them out on purpose)")
  if(PB_ALL_TESTS)
    message(FATAL_ERROR "${line}")
  endif()
  message(STATUS "${line}")
  set(${result} FALSE PARENT_SCOPE)
endfunction()

# pb_cross_build(NAME TOOLCHAIN BUILD_TYPE BYPRODUCT...): the project built once more
# with another toolchain (the MS-DOS programs, the browser site), as the external
# project NAME in the folder build/ of the current binary directory, on every build,
# so that one build and one ctest cover it. BYPRODUCTs are relative to that folder.
function(pb_cross_build name toolchain build_type)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/build)
  list(TRANSFORM ARGN PREPEND ${folder}/ OUTPUT_VARIABLE byproducts)
  include(ExternalProject)
  ExternalProject_Add(${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${folder}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${toolchain}
      -DCMAKE_BUILD_TYPE=${build_type}
      -DPB_WERROR=${PB_WERROR}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${byproducts})
endfunction()
