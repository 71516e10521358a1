include_guard(GLOBAL)
include(GoogleTest)

# Environment of every headless run.
set(VZ_TEST_ENV "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy")

# A ThreadSanitizer tree builds only the physics tests (the one program with a thread of its own)
# and what they link; the main tree runs them (vz_add_tsan_runs).
option(VZ_TSAN "ThreadSanitizer tree for the physics tests (clang; build the target test_physics)"
       OFF)
set(VZ_TSAN_DIR "" CACHE PATH "A ThreadSanitizer build tree; when set, CTest also runs its tests")
if(VZ_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  set(VZ_BENCH OFF)
endif()

# One static library per engine folder, linking what its sources include. The layers point one
# way: a folder depends only on folders declared before it in engine/CMakeLists.txt, and every
# engine folder or platform library that one of its files includes ("engine/<folder>/...",
# "platform/<lib>/...") must be among its DEPENDS, which the build checks whenever a file of the
# folder changes. An include that would close a cycle therefore fails the build.
function(vz_engine_folder name)
  cmake_parse_arguments(arg "" "" "DEPENDS" ${ARGN})
  foreach(dep IN LISTS arg_DEPENDS)
    if(NOT TARGET ${dep})
      message(FATAL_ERROR "${name} depends on ${dep}, which is not a layer below it")
    endif()
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${sources} ${headers})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${arg_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY VZ_ENGINE_FOLDERS ${name})

  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}_includes.stamp)
  list(JOIN sources "|" source_list)
  list(JOIN headers "|" header_list)
  list(JOIN arg_DEPENDS "|" depends_list)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=${name} "-DFILES=${source_list}|${header_list}"
            "-DDEPENDS=${depends_list}" -DSTAMP=${stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake
    DEPENDS ${sources} ${headers} ${PROJECT_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake
    COMMENT "Checking the includes of ${name} against its layers"
    VERBATIM)
  add_custom_target(${name}_includes DEPENDS ${stamp})
  add_dependencies(${name} ${name}_includes)
endfunction()

# One GoogleTest program per test folder, every test labelled with the folder's name. The program
# is test_<label>, or VZ_TEST_PROGRAM when the folder sets it (subfolders of one subsystem).
function(vz_test_folder label)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  if(DEFINED VZ_TEST_PROGRAM)
    set(target ${VZ_TEST_PROGRAM})
  else()
    set(target test_${label})
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  # The source root, for files read from the tree (__FILE__ is relative under ccache's base dir).
  target_compile_definitions(${target} PRIVATE VZ_TEST_DATA_DIR="${CMAKE_CURRENT_BINARY_DIR}"
                                               VZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS ${label} TIMEOUT 300)
  # Discovered tests take their properties element by element, which splits a list value; the
  # environment is set on the whole list of tests afterwards instead.
  set(env_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake)
  file(WRITE ${env_file}
       "if(${target}_TESTS)\n"
       "  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT \"${VZ_TEST_ENV}\")\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env_file})
  set_property(GLOBAL APPEND PROPERTY VZ_TEST_TARGETS ${target})
endfunction()

# The folder's program registered once more with the math dispatch forced to its scalar table
# (VZ_MATH_SCALAR=1), so both tables run whichever one the processor selects: tests named
# scalar.<test>, labelled with the folder's name and scalar. A test and its scalar twin write the
# same files, so they share a lock. The sanitizer tree runs each program once, from the main tree.
function(vz_scalar_math_runs label)
  if(VZ_SANITIZE)
    return()
  endif()
  set(target test_${label})
  set(list_var ${target}_scalar_TESTS)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX scalar.
    TEST_LIST ${list_var}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES TIMEOUT 300)
  set(properties_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_scalar_properties.cmake)
  file(WRITE ${properties_file}
       "if(${list_var})\n"
       "  set_tests_properties(\${${list_var}} PROPERTIES\n"
       "                       ENVIRONMENT \"${VZ_TEST_ENV};VZ_MATH_SCALAR=1\"\n"
       "                       LABELS \"${label};scalar\")\n"
       "  foreach(scalar_test IN LISTS ${list_var})\n"
       "    string(SUBSTRING \"\${scalar_test}\" 7 -1 twin)  # after \"scalar.\"\n"
       "    set_tests_properties(\"\${scalar_test}\" \"\${twin}\" PROPERTIES RESOURCE_LOCK \"\${twin}\")\n"
       "  endforeach()\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_file})
endfunction()

# Under CTest of the main tree: run each fuzz harness of the sanitizer tree for a bounded time,
# and each of its unit-test programs once.
# Test programs that never open a device; every other one draws.
set(VZ_PROGRAMS_WITHOUT_GL test_os test_math test_data test_avi test_video test_tools
                           test_physics)

function(vz_add_sanitizer_runs dir)
  set(env "${VZ_TEST_ENV};UBSAN_OPTIONS=print_stacktrace=1"
          "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
  # Full unwinding lets suppressions see our frames under drivers built without frame pointers,
  # but it deadlocks inside llvmpipe's shader compiler; and the GL driver is unloaded before the
  # leak check, so its leaks cannot be named at all. Programs that draw therefore run without the
  # leak check (their GL objects are counted by their own tests); the others keep it.
  set(window_env ${env} "ASAN_OPTIONS=fast_unwind_on_malloc=0")
  set(gl_env ${env} "ASAN_OPTIONS=detect_leaks=0")
  file(GLOB fuzzers LIST_DIRECTORIES false ${dir}/fuzz/fuzz_*)
  list(FILTER fuzzers INCLUDE REGEX "/fuzz_[A-Za-z0-9_]+$")
  foreach(fuzzer IN LISTS fuzzers)
    get_filename_component(name ${fuzzer} NAME)
    set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
    file(MAKE_DIRECTORY ${corpus})
    set(seeds ${dir}/fuzz/seeds/${name})
    file(MAKE_DIRECTORY ${seeds})
    add_test(NAME ${name}
      COMMAND ${fuzzer} -max_total_time=${VZ_FUZZ_SECONDS} -print_final_stats=1
              -rss_limit_mb=2048 -malloc_limit_mb=1024 ${corpus} ${seeds})
    set_tests_properties(${name} PROPERTIES LABELS fuzz ENVIRONMENT "${env}" TIMEOUT 900)
  endforeach()
  file(GLOB testers LIST_DIRECTORIES false ${dir}/tests/*/test_* ${dir}/tests/*/*/test_*)
  list(FILTER testers INCLUDE REGEX "/test_[A-Za-z0-9_]+$")
  foreach(tester IN LISTS testers)
    get_filename_component(name ${tester} NAME)
    add_test(NAME asan_${name} COMMAND ${tester} --gtest_brief=1)
    if(name IN_LIST VZ_PROGRAMS_WITHOUT_GL)
      set(test_env "${window_env}")
    else()
      set(test_env "${gl_env}")
    endif()
    set_tests_properties(asan_${name} PROPERTIES LABELS sanitize ENVIRONMENT "${test_env}"
                         TIMEOUT 1200)
  endforeach()
  # The engine's loss and reset cycles with every kind of device object: the test checks for
  # leaks itself before the GL driver is unloaded, so this run may enable leak detection.
  if(EXISTS ${dir}/tests/graphics/test_graphics)
    add_test(NAME asan_graphics_loss_reset_leaks
      COMMAND ${dir}/tests/graphics/test_graphics --gtest_brief=1
              --gtest_filter=RoundTripTest.EveryKindOfObjectWorksAfterRepeatedLossAndReset)
    set(leak_env ${VZ_TEST_ENV} "UBSAN_OPTIONS=print_stacktrace=1" "ASAN_OPTIONS=detect_leaks=1"
        "LSAN_OPTIONS=leak_check_at_exit=0:suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
    set_tests_properties(asan_graphics_loss_reset_leaks PROPERTIES LABELS sanitize
                         ENVIRONMENT "${leak_env}" TIMEOUT 900)
  endif()
endfunction()

# Under CTest of the main tree: the physics tests of a ThreadSanitizer tree, once.
function(vz_add_tsan_runs dir)
  set(tester ${dir}/tests/physics/test_physics)
  if(NOT EXISTS ${tester})
    return()
  endif()
  add_test(NAME tsan_test_physics COMMAND ${tester} --gtest_brief=1)
  set_tests_properties(tsan_test_physics PROPERTIES LABELS "sanitize;physics"
                       ENVIRONMENT "${VZ_TEST_ENV};TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1"
                       TIMEOUT 900)
endfunction()
