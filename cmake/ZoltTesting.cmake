# Helpers that keep every test, benchmark and fuzz target declared the same way.

# zolt_add_gtest(NAME [WIDGETS | GUI] SOURCES a.cpp ... LIBS lib ... [LABELS core tsan ...] [WORKING_DIRECTORY dir])
# Label "core" puts a test into the sanitizer run; label "tsan" into the ThreadSanitizer run.
# WIDGETS: the test runs inside a QApplication on the offscreen platform; GUI: inside a
# QGuiApplication (painting without widgets). Each test program gets exactly one main.
function(zolt_add_gtest name)
    cmake_parse_arguments(T "WIDGETS;GUI" "WORKING_DIRECTORY" "SOURCES;LIBS;LABELS" ${ARGN})
    find_package(GTest REQUIRED)
    add_executable(${name} ${T_SOURCES})
    if(T_WIDGETS)
        set(test_main zolt_widget_test_main)
    elseif(T_GUI)
        set(test_main zolt_gui_test_main)
    else()
        set(test_main GTest::gtest_main)
    endif()
    target_link_libraries(${name} PRIVATE ${T_LIBS} zolt_test_support GTest::gtest GTest::gmock ${test_main})
    target_compile_definitions(${name} PRIVATE ZOLT_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
        ZOLT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    if(NOT T_WORKING_DIRECTORY)
        set(T_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    endif()
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${T_WORKING_DIRECTORY})
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1")
endfunction()

# zolt_add_benchmark(NAME [OWN_MAIN] SOURCES a.cpp ... LIBS lib ...)
# OWN_MAIN: the program defines main itself (a Qt application around the benchmark loop).
function(zolt_add_benchmark name)
    cmake_parse_arguments(B "OWN_MAIN" "" "SOURCES;LIBS" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE ${B_LIBS} zolt_test_support benchmark::benchmark)
    if(NOT B_OWN_MAIN)
        target_link_libraries(${name} PRIVATE benchmark::benchmark_main)
    endif()
    set_property(GLOBAL APPEND PROPERTY ZOLT_BENCHMARKS ${name})
endfunction()

# zolt_add_fuzzer(NAME SOURCES a.cpp ... [HELPER_SOURCES b.cpp ...] LIBS lib ...): a libFuzzer
# target, built with clang. HELPER_SOURCES are code that other fuzzers search (the profile reader):
# they keep edge coverage but not comparison tracing, which would otherwise take half the time of
# every run that reads a thousand keys.
function(zolt_add_fuzzer name)
    cmake_parse_arguments(F "" "" "SOURCES;HELPER_SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${F_SOURCES} ${F_HELPER_SOURCES})
    if(F_HELPER_SOURCES)
        set_property(SOURCE ${F_HELPER_SOURCES} TARGET_DIRECTORY ${name} APPEND PROPERTY COMPILE_OPTIONS
            "$<$<STREQUAL:$<TARGET_PROPERTY:NAME>,${name}>:-fno-sanitize-coverage=trace-cmp>")
    endif()
    # Undefined behaviour stops the run like a crash, so that it is kept as a finding.
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
endfunction()
