# Compiler settings every KavoDrell target takes through kd_apply_options().
#
#   kd_apply_options(<target> [KIND <kind>])
#
# KIND names what sort of target it is (see KdPrecompiledHeaders.cmake): kit, qt_core, qt_widgets
# for libraries and tools, test, qt_core_test, qt_widgets_test for test programs and their
# fixtures. A target of a kind starts from that kind's precompiled headers; test code is also
# optimized less (see below).

function(kd_apply_options target)
  cmake_parse_arguments(ARG "" "KIND" "" ${ARGN})
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wold-style-cast -Wcast-align -Woverloaded-virtual)
  # Every target compiles as threaded code (some get -pthread from their libraries' flags anyway):
  # one precompiled header serves them all only when the macros it sets agree.
  target_compile_options(${target} PRIVATE -pthread)
  if(KD_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(ARG_KIND)
    kd_kind_options(${target} ${ARG_KIND})
    kd_precompile_headers(${target} ${ARG_KIND})
  endif()
endfunction()

option(KD_LEAN_TEST_CODE
       "Compile the tests' own code with -O1 and line tables only in optimized builds, without optimization under the sanitizers (OFF: as the build type says)"
       ON)

# What a kind of target compiles with beyond the common options.
function(kd_kind_options target kind)
  if(kind MATCHES "test$" AND KD_LEAN_TEST_CODE)
    # The code of the tests themselves: -O2 and full debug information took more than half of its
    # compile time and buy nothing there; backtraces and sanitizer reports keep their files and
    # lines. The libraries under test keep the build type's flags, and the sanitizer builds
    # instrument the tests all the same. Turn KD_LEAN_TEST_CODE off to step through a test with
    # its variables.
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>
                                             $<$<CONFIG:RelWithDebInfo>:-g1>)
    if(KD_SANITIZE)
      # Instrumented and optimized, the tests' own code took twice as long to compile as in the
      # default build; unoptimized it compiles a third faster, checked all the same, and it runs
      # only briefly. Its null and alignment checks, a branch at every member access, took another
      # quarter: a null pointer in a test's own code still ends the test, and the libraries under
      # test keep every check.
      target_compile_options(${target} PRIVATE -O0 -fno-sanitize=alignment,null)
    endif()
  endif()
endfunction()

if(KD_SANITIZE AND KD_TSAN)
  message(FATAL_ERROR "KD_SANITIZE und KD_TSAN schließen einander aus: je ein eigener Build.")
endif()

if(KD_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
  # A test program starts once per test. As position-independent executables, the instrumented
  # programs spent a third of their start relocating millions of pointers in the sanitizers' own
  # tables; all code stays position-independent (Qt reaches its data through the GOT).
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
  # GCC's flow analysis reports uninitialized values in instrumented code that are none (std::regex,
  # std::function in lambdas): the default build checks this warning on the uninstrumented code.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

if(KD_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
