# Checks that every include in src/ follows the layers:
#   cmake -DSOURCE_DIR=<the source tree> -P cmake/layers.cmake
# A file may include headers of its own layer and of the layers listed for it
# below, and a third-party header only where that library belongs. A project
# header that includes a third-party header, directly or through other project
# headers, is private to its layer. Fails listing every include out of place.

cmake_minimum_required(VERSION 3.25)

# Each layer and the layers below it that it may use.
set(ALLOWED_util "util")
set(ALLOWED_platform "util;platform")
set(ALLOWED_detect "util;detect")
set(ALLOWED_job "util;detect;job")
set(ALLOWED_request "util;request")
set(ALLOWED_clients/sql "util;clients/sql")
set(ALLOWED_clients/mongo "util;clients/mongo")
set(ALLOWED_clients/ssh "util;clients/ssh")
set(ALLOWED_clients/archive "util;clients/archive")
set(ALLOWED_clients/pdf "util;clients/pdf")
set(ALLOWED_formats "util;clients/archive;clients/pdf;formats")
set(ALLOWED_scan "util;platform;detect;job;request;clients/sql;clients/mongo;clients/ssh;formats;scan")
set(ALLOWED_web "util;platform;detect;job;request;scan;web")
set(ALLOWED_main "util;platform;detect;job;request;clients/sql;clients/mongo;clients/ssh;clients/archive;clients/pdf;formats;scan;web")

# Third-party headers (a regular expression over the included name) and the
# one layer that may include them.
set(LIBRARIES
  "^re2/=detect"
  "^nlohmann/=util"
  "^libpq-fe\\.h$=clients/sql"
  "^mysql\\.h$=clients/sql"
  "^syb(db|front)\\.h$=clients/sql"
  "^(mongoc|bson)/=clients/mongo"
  "^libssh/=clients/ssh"
  "^archive(_entry)?\\.h$=clients/archive"
  "^poppler/=clients/pdf"
  "^pugixml\\.hpp$=formats"
  "^boost/=web")

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<source tree> -P layers.cmake")
endif()

# The layer of a path relative to src/.
function(layer_of path out)
  if(path STREQUAL "main.cc")
    set(${out} main PARENT_SCOPE)
  elseif(path MATCHES "^clients/([^/]+)/")
    set(${out} "clients/${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(path MATCHES "^([^/]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.cc ${SOURCE_DIR}/src/*.h
     ${SOURCE_DIR}/src/*.inc)

# The includes of every file, as "quoted" (project) and "angled" lists.
foreach(f ${files})
  file(STRINGS ${SOURCE_DIR}/src/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  set(quoted_${f})
  set(angled_${f})
  foreach(line ${lines})
    if(line MATCHES "include[ \t]*\"([^\"]+)\"")
      list(APPEND quoted_${f} ${CMAKE_MATCH_1})
    elseif(line MATCHES "include[ \t]*<([^>]+)>")
      list(APPEND angled_${f} ${CMAKE_MATCH_1})
    endif()
  endforeach()
endforeach()

set(problems)

# Third-party headers where they belong, and which project headers carry one.
set(carriers)
foreach(f ${files})
  layer_of(${f} layer)
  foreach(inc ${angled_${f}})
    foreach(entry ${LIBRARIES})
      string(REGEX MATCH "^(.*)=([^=]+)$" _ "${entry}")
      set(pattern "${CMAKE_MATCH_1}")
      set(owner "${CMAKE_MATCH_2}")
      if(inc MATCHES "${pattern}")
        if(NOT layer STREQUAL owner)
          list(APPEND problems "src/${f}: <${inc}> belongs in src/${owner} only")
        endif()
        list(APPEND carriers ${f})
      endif()
    endforeach()
  endforeach()
endforeach()

# Project headers that include a carrier carry its library too.
set(changed TRUE)
while(changed)
  set(changed FALSE)
  foreach(f ${files})
    if(f IN_LIST carriers)
      continue()
    endif()
    foreach(inc ${quoted_${f}})
      if(inc IN_LIST carriers)
        list(APPEND carriers ${f})
        set(changed TRUE)
        break()
      endif()
    endforeach()
  endforeach()
endwhile()

foreach(f ${files})
  layer_of(${f} layer)
  if(NOT DEFINED ALLOWED_${layer})
    list(APPEND problems "src/${f}: not in any layer")
    continue()
  endif()
  foreach(inc ${quoted_${f}})
    layer_of(${inc} target)
    if(NOT target IN_LIST ALLOWED_${layer})
      list(APPEND problems "src/${f}: \"${inc}\" is in ${target}, above or beside ${layer}")
    elseif(inc IN_LIST carriers AND NOT target STREQUAL layer)
      list(APPEND problems "src/${f}: \"${inc}\" is private to ${target} (it includes a library)")
    endif()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "includes out of layer order:\n  ${text}")
endif()
list(LENGTH files n)
message(STATUS "${n} files follow the layers")
