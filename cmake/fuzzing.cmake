# Fuzz targets for the outside inputs (control frames, socket messages, card
# descriptions, control commands).
#
#   ostrel_add_fuzzer(NAME SOURCES file... LIBRARIES lib... CORPUS dir)
#
# Every target defines LLVMFuzzerTestOneInput. In the fuzz configuration
# (OSTREL_FUZZ=ON, clang) it is a libFuzzer program and the test `fuzz.NAME`
# runs it for OSTREL_FUZZ_SECONDS from a copy of its seed corpus (the tree's
# corpus is never written). In every other configuration it is linked with a
# replay main and the test `fuzz_replay.NAME` runs each seed once, so the
# seeds (one per bug found) stay regression tests of the normal builds.
option(OSTREL_FUZZ "Build the fuzz targets with libFuzzer (needs clang)" OFF)
set(OSTREL_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzz target runs in the fuzz tests")

if(OSTREL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "OSTREL_FUZZ needs clang (CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
add_custom_target(fuzzers)

function(ostrel_add_fuzzer name)
  cmake_parse_arguments(PARSE_ARGV 1 fz "" "CORPUS" "SOURCES;LIBRARIES")
  add_executable(${name} ${fz_SOURCES})
  target_link_libraries(${name} PRIVATE ${fz_LIBRARIES})
  add_dependencies(fuzzers ${name})
  if(OSTREL_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
    add_test(NAME fuzz.${name}
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${name}> -DSEEDS=${fz_CORPUS} -DWORK=${work}
              -DSECONDS=${OSTREL_FUZZ_SECONDS} -P ${PROJECT_SOURCE_DIR}/cmake/run_fuzzer.cmake)
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
    add_test(NAME fuzz_replay.${name} COMMAND ${name} ${fz_CORPUS})
  endif()
endfunction()
