# The layers' include roots stop an include of a higher layer, but not a
# relative path: `#include "../app/check.h"` in src/requests would find the
# file beside it. So no include in src/ may hold "..".
#
#   cmake -DSOURCE_DIR=<top of the tree> -P include_fence.cmake
file(GLOB_RECURSE files "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.cc")
set(found "")
foreach(file IN LISTS files)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]*\\.\\.")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
    string(APPEND found "${shown}: ${line}\n")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "an include with \"..\" reaches past the layers' include roots:\n${found}")
endif()
