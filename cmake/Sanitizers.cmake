# CARDENOR_SANITIZE (AddressSanitizer, LeakSanitizer and UBSan) and
# CARDENOR_TSAN (ThreadSanitizer): the flags, and the environment every test
# runs in so that a report fails it and reports in libraries we do not build
# are suppressed (cmake/sanitizers/*.supp give each one's reason).
set(CARDENOR_SANITIZER_ENV)
set(supp ${CMAKE_CURRENT_LIST_DIR}/sanitizers)
if(CARDENOR_SANITIZE)
  # Line tables only: the reports name file and line at little cost in build time.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -g1)
  add_link_options(-fsanitize=address,undefined)
  # alloc_dealloc_mismatch=0: see asan.supp, which cannot name that report.
  set(CARDENOR_SANITIZER_ENV
      "ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:alloc_dealloc_mismatch=0:suppressions=${supp}/asan.supp"
      "LSAN_OPTIONS=suppressions=${supp}/lsan.supp:print_suppressions=0"
      "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=${supp}/ubsan.supp")
elseif(CARDENOR_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g1)
  add_link_options(-fsanitize=thread)
  set(CARDENOR_SANITIZER_ENV
      "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${supp}/tsan.supp")
endif()

# Gives every test of the calling folder the sanitizers' environment: the
# add_test ones now, the ones gtest_discover_tests finds when ctest runs, by
# the list of names it leaves in <target>_TESTS.
function(cardenor_sanitizer_tests)
  if(NOT CARDENOR_SANITIZER_ENV)
    return()
  endif()
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test ${tests})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${CARDENOR_SANITIZER_ENV})
  endforeach()
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  set(script)
  foreach(target ${targets})
    string(APPEND script "if(${target}_TESTS)\n"
                         "  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT [==[${CARDENOR_SANITIZER_ENV}]==])\n"
                         "endif()\n")
  endforeach()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/sanitizer_environment.cmake)
  file(WRITE ${file} "${script}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
