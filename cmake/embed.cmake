# Build text files into the program as string constants.
#
# tessivo_embed_text(<target> <namespace> <symbol> <file>) adds to <target> a
# generated source defining `extern const std::string_view <namespace>::<symbol>`
# with the file's bytes; edits to the file rebuild it.
set(TESSIVO_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)

function(tessivo_embed_text target namespace symbol file)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${output} -DNAMESPACE=${namespace} -DSYMBOL=${symbol}
            -P ${TESSIVO_EMBED_SCRIPT}
    DEPENDS ${file} ${TESSIVO_EMBED_SCRIPT}
    COMMENT "Embedding ${file}")
  target_sources(${target} PRIVATE ${output})
endfunction()

# tessivo_embed_bytes(<target> <namespace> <symbol> <file>): the same for a
# file of any bytes (a picture).
set(TESSIVO_EMBED_BYTES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_bytes.cmake)

function(tessivo_embed_bytes target namespace symbol file)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${output} -DNAMESPACE=${namespace} -DSYMBOL=${symbol}
            -P ${TESSIVO_EMBED_BYTES_SCRIPT}
    DEPENDS ${file} ${TESSIVO_EMBED_BYTES_SCRIPT}
    COMMENT "Embedding ${file}")
  target_sources(${target} PRIVATE ${output})
endfunction()
