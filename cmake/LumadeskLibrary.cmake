# One library per subsystem folder: every .cpp of the folder is part of it,
# so adding a class means adding its two files, nothing more. Static in the
# program; shared in the test trees (BUILD_SHARED_LIBS), where a hundred test
# programs would otherwise each carry their own sanitized copy of everything.
function(lumadesk_library name)
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${name} ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
endfunction()

# CTest's limit on one test case. The stalled-test report starts well before it
# (tests/support/StalledTestListener.h), to give gdb time on a loaded machine.
set(LUMADESK_TEST_TIMEOUT_SECONDS 150)

# One test program per *Test.cpp file of a tests/ folder, linked with the given
# libraries and the shared fixtures; every test case is registered with CTest.
# Programs named under THREADED carry the label "threads" and are the only ones
# built in a ThreadSanitizer tree; the others carry the folder's name. Programs
# named under ONE_POOL_THREAD (those that sign in and out) run a second time
# with Qt's global pool at one thread, as on a one-processor machine
# (tests/support/GlobalPoolThreads.cpp): their cases are also registered as
# <folder>.onePoolThread.<case>, with the label "onePoolThread" besides.
function(lumadesk_tests folder)
    cmake_parse_arguments(ARG "" "" "DEPENDS;THREADED;ONE_POOL_THREAD" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
    foreach(test_source ${tests})
        get_filename_component(test_name ${test_source} NAME_WE)
        set(label ${folder})
        if(test_name IN_LIST ARG_THREADED)
            set(label threads)
        elseif(LUMADESK_TSAN)
            continue()
        endif()
        add_executable(${test_name} ${test_source})
        target_link_libraries(${test_name} PRIVATE ${ARG_DEPENDS} lumadesk_test_support
            GTest::gtest GTest::gtest_main GTest::gmock)
        gtest_discover_tests(${test_name} TEST_PREFIX "${folder}." DISCOVERY_TIMEOUT 60
            PROPERTIES TIMEOUT ${LUMADESK_TEST_TIMEOUT_SECONDS} LABELS ${label} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
        if(test_name IN_LIST ARG_ONE_POOL_THREAD)
            gtest_discover_tests(${test_name} TEST_PREFIX "${folder}.onePoolThread." DISCOVERY_TIMEOUT 60
                PROPERTIES TIMEOUT ${LUMADESK_TEST_TIMEOUT_SECONDS} LABELS "${label};onePoolThread"
                ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LUMADESK_TEST_POOL_THREADS=1")
        endif()
    endforeach()
endfunction()
