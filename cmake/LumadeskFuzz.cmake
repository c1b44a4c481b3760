# libFuzzer targets for the parsers of outside input. One source per target
# defines LLVMFuzzerTestOneInput and serves twice:
# - in the test trees it is linked with a small driver that feeds it every file
#   of its seed corpus once, registered with CTest as fuzz.<name>, so that
#   `make test` replays the seeds under the tree's sanitizers (gcc is enough);
# - in the fuzzing tree (LUMADESK_FUZZ=ON, built with clang by `make fuzz`) it
#   is linked with libFuzzer, and the target fuzz-<name> runs it for
#   LUMADESK_FUZZ_SECONDS over a working corpus in the build tree seeded from
#   the seed corpus (the seed folder itself is never written). `fuzz` runs them all.
set(LUMADESK_FUZZ_SECONDS 60 CACHE STRING "How long `make fuzz` runs each fuzz target")
if(LUMADESK_FUZZ AND NOT TARGET fuzz)
    add_custom_target(fuzz)
endif()

function(lumadesk_fuzz_target name)
    cmake_parse_arguments(ARG "" "SOURCE;CORPUS" "DEPENDS" ${ARGN})
    if(LUMADESK_FUZZ)
        add_executable(${name} ${ARG_SOURCE})
        target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        set(work ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
        add_custom_target(fuzz-${name}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
            COMMAND $<TARGET_FILE:${name}> -max_total_time=${LUMADESK_FUZZ_SECONDS} -print_final_stats=1
                    -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz-crash-${name}- ${work} ${ARG_CORPUS}
            DEPENDS ${name}
            USES_TERMINAL
            VERBATIM)
        add_dependencies(fuzz fuzz-${name})
    elseif(LUMADESK_BUILD_TESTS AND NOT LUMADESK_TSAN)
        add_executable(${name}Replay ${ARG_SOURCE} ${PROJECT_SOURCE_DIR}/fuzz/FuzzReplayMain.cpp)
        target_link_libraries(${name}Replay PRIVATE ${ARG_DEPENDS})
        add_test(NAME fuzz.${name} COMMAND ${name}Replay ${ARG_CORPUS})
        set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 120)
    endif()
endfunction()
