# Helpers that register unit tests, fuzz targets and benchmarks.
#
#   torvane_add_test(NAME n SOURCES a.cpp ... [LIBS l ...] [LABELS threads ...]
#                    [SERIAL regex ...])
#       a GoogleTest executable, each case registered with CTest.
#       Label "threads" marks tests that also run under ThreadSanitizer.
#       Cases whose names match a SERIAL regex run alone (RUN_SERIAL): the
#       ones that measure rates or wait on a real terminal, which other tests
#       running beside them would make fail.
#   torvane_add_fuzz(NAME n SOURCES f.cpp ... [LIBS l ...])
#       a libFuzzer target, built only with TORVANE_FUZZ=ON; CTest runs it
#       for TORVANE_FUZZ_SECONDS under label "fuzz".
#   torvane_add_bench(NAME n SOURCES b.cpp ... [LIBS l ...])
#       a Google Benchmark executable; never part of the test pass.
#   torvane_use_test_torvn(TARGET t)
#       lets the test t start torvn_test, the daemon on the fixture family.
include(CTest)
include(GoogleTest)
find_package(GTest REQUIRED)

set(TORVANE_FUZZ_SECONDS 60 CACHE STRING "seconds each fuzz target runs under CTest")
if(NOT TARGET fuzzers)
  add_custom_target(fuzzers)
endif()
# The test programs of label "threads" with what they run: all that the
# ThreadSanitizer stage of the test run builds.
if(NOT TARGET threaded_tests)
  add_custom_target(threaded_tests)
endif()

function(torvane_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;SERIAL" ${ARGN})
  if(TORVANE_FUZZ)
    return()  # the fuzz build only builds fuzz targets
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} testsupport GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set(labels unit ${T_LABELS})
  if("threads" IN_LIST T_LABELS)
    add_dependencies(threaded_tests ${T_NAME})
  endif()
  gtest_discover_tests(${T_NAME}
    TEST_LIST ${T_NAME}_TESTS
    DISCOVERY_TIMEOUT 60)
  # Labels are set by a script of their own that runs after discovery: a
  # list passed through the discovery's PROPERTIES loses all but its first
  # element.
  set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
  set(serial "")
  foreach(pattern IN LISTS T_SERIAL)
    string(APPEND serial "  if(t MATCHES \"${pattern}\")\n    set_tests_properties(\"\${t}\" PROPERTIES RUN_SERIAL TRUE)\n  endif()\n")
  endforeach()
  file(WRITE ${label_script}
    "foreach(t IN LISTS ${T_NAME}_TESTS)\n  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${labels}\")\n${serial}endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
endfunction()

function(torvane_add_fuzz)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT TORVANE_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} -fsanitize=fuzzer Threads::Threads)
  add_dependencies(fuzzers ${F_NAME})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}.corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME fuzz.${F_NAME}
    COMMAND ${F_NAME} -max_total_time=${TORVANE_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 ${corpus})
  set_tests_properties(fuzz.${F_NAME} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()

function(torvane_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(TORVANE_FUZZ OR TORVANE_SANITIZE)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# torvane_use_test_torvn(TARGET t): the test t starts torvn_test, the daemon
# on the fixture family (tests/service/families/engine/fixture_torvn.h).
function(torvane_use_test_torvn)
  cmake_parse_arguments(U "" "TARGET" "" ${ARGN})
  if(NOT TARGET ${U_TARGET})
    return()
  endif()
  target_link_libraries(${U_TARGET} PRIVATE torvn_test_launcher)
  add_dependencies(${U_TARGET} torvn_test)
endfunction()
