# Included by CTest after the discovered tests (TEST_INCLUDE_FILES): the
# end-to-end tests that watch the program idle for a minute run alone. The
# audio thread of the framework's ALSA device is not a real-time thread, so
# other tests' load delays it until blocks are lost, and the overload
# warning then comes rightly; what these tests show needs an idle machine.
# The overloaded program's test first watches it idle for 10 s, and shows
# nothing when the warning comes rightly then.
foreach(test IN LISTS VirelomaEndToEndTests_TESTS)
  if(test MATCHES "^(IdleProgram|OverloadedProgram)\\.")
    set_tests_properties(${test} PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()
