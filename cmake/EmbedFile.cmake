# Carries a file's bytes in the program as a constant array, with nothing but
# CMake itself, so the build needs no other tool for a resource.
#
# include(cmake/EmbedFile.cmake) defines
#   vireloma_embed_file(TARGET INPUT NAMESPACE HEADER)
# which adds to TARGET a source generated into the build tree that defines
# `const unsigned char* NAMESPACE::data() noexcept` and
# `std::size_t NAMESPACE::size() noexcept` as declared in HEADER (an include
# path such as host/EmbeddedFont.h). The source is made again when INPUT changes.
#
# The same file, run as a script (-P) with -DINPUT -DOUTPUT -DNAMESPACE
# -DHEADER, writes that source.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(VIRELOMA_EMBED_FILE_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

  function(vireloma_embed_file target input namespace header)
    get_filename_component(name ${input} NAME_WE)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/generated/${name}.cpp)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output}
              -DNAMESPACE=${namespace} -DHEADER=${header} -P ${VIRELOMA_EMBED_FILE_SCRIPT}
      DEPENDS ${input} ${VIRELOMA_EMBED_FILE_SCRIPT}
      COMMENT "Embedding ${name}"
      VERBATIM)
    target_sources(${target} PRIVATE ${output})
  endfunction()
  return()
endif()

foreach(variable INPUT OUTPUT NAMESPACE HEADER)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "EmbedFile.cmake needs -D${variable}=...")
  endif()
endforeach()

get_filename_component(name ${INPUT} NAME)
file(READ ${INPUT} hex HEX)
file(SIZE ${INPUT} size)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){20})" "\\1\n" bytes "${bytes}")

get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
file(WRITE ${OUTPUT}.tmp
"// Generated from ${name} by cmake/EmbedFile.cmake; do not edit.\n"
"#include \"${HEADER}\"\n\n"
"namespace ${NAMESPACE}\n{\n"
"namespace\n{\n"
"alignas (16) const unsigned char bytes[] = {\n${bytes}\n};\n"
"} // namespace\n\n"
"const unsigned char* data() noexcept { return bytes; }\n"
"std::size_t size() noexcept { return ${size}; }\n"
"} // namespace ${NAMESPACE}\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
