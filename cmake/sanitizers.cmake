# Sanitized builds: AddressSanitizer and UndefinedBehaviorSanitizer for the
# tests (TESSIVO_SANITIZE), and libFuzzer targets over the pure libraries
# (TESSIVO_BUILD_FUZZ). The flags are set here, before any target exists, so
# that every library a test or fuzz target links is instrumented the same
# way; a mix of instrumented and plain code hides faults in the plain part.
option(TESSIVO_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TESSIVO_BUILD_FUZZ "Build the libFuzzer targets in fuzz/ (clang only)" OFF)

# A fault ends the process at the first report rather than letting it run
# on: a test that goes on after undefined behaviour proves nothing, and an
# exit status is what CTest and the fuzzer see. The frame pointer keeps the
# reports' stack traces whole at any optimisation level.
set(tessivo_sanitizer_flags -fno-omit-frame-pointer -fno-sanitize-recover=all)

if(TESSIVO_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TESSIVO_BUILD_FUZZ needs clang (libFuzzer); use the \"fuzz\" preset")
  endif()
  # Libraries get the fuzzer's coverage instrumentation without its main();
  # only the fuzz targets link the fuzzer itself (fuzz/CMakeLists.txt).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined ${tessivo_sanitizer_flags})
  add_link_options(-fsanitize=address,undefined)
elseif(TESSIVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined ${tessivo_sanitizer_flags})
  add_link_options(-fsanitize=address,undefined)
endif()
