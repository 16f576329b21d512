# cmake -DIN=... -DOUT=... [-DVERSION=... -DDATE=...] -P GzipDoc.cmake:
# OUT is IN compressed as Debian wants it (gzip -9n: no name, no time, so the
# same input gives the same bytes); with VERSION, a manual page's title line
# names this build's version and date.
file(READ ${IN} text)
if(VERSION)
  string(REGEX REPLACE "\n\\.TH KOVRIN 1 \"[^\"]*\" \"kovrin [^\"]*\"" "\n.TH KOVRIN 1 \"${DATE}\" \"kovrin ${VERSION}\""
         text "${text}")
endif()
file(WRITE ${OUT}.plain "${text}")
execute_process(COMMAND gzip -9nc ${OUT}.plain OUTPUT_FILE ${OUT} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${OUT}.plain)
