# Puts the explorer's page and script in a C++ source, as two raw string
# literals: cmake -DHTML=... -DSCRIPT=... -DOUTPUT=... -P embed.cmake
file(READ ${HTML} html)
file(READ ${SCRIPT} script)
foreach(text html script)
  string(FIND "${${text}}" ")MERIDOT_ASSET\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${text} holds the end mark of the raw string")
  endif()
  string(FIND "${${text}}" "</script" closing)
  if(text STREQUAL script AND NOT closing EQUAL -1)
    message(FATAL_ERROR "the script may not hold </script")
  endif()
endforeach()
file(WRITE ${OUTPUT}.new "// Made from companion/explorer.html and companion/explorer.js by companion/embed.cmake.\n"
     "namespace meridot::companion {\n"
     "extern const char* const explorerHtml;\n"
     "extern const char* const explorerScript;\n"
     "const char* const explorerHtml = R\"MERIDOT_ASSET(${html})MERIDOT_ASSET\";\n"
     "const char* const explorerScript = R\"MERIDOT_ASSET(${script})MERIDOT_ASSET\";\n"
     "}  // namespace meridot::companion\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
