# JUCE's own sources stay on the compiler defaults; our code gets the warnings.
function(vireloma_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor)
  endif()
endfunction()
