# cmake -DINPUT=… -DOUTPUT=… -DNAMESPACE=… -DSYMBOL=… -P embed_file.cmake
file(READ "${INPUT}" content)
set(delimiter "tessivo_embedded")
string(FIND "${content}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter )${delimiter}\"")
endif()
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.\n#include <string_view>\nnamespace ${NAMESPACE} {\nextern const std::string_view ${SYMBOL};\nconst std::string_view ${SYMBOL} = R\"${delimiter}(${content})${delimiter}\";\n}\n")
