# The folder of sanitizer reports of a test run.
#   cmake -DDIR=<folder> -DMODE=clear -P sanitizer_reports.cmake   empty it
#   cmake -DDIR=<folder> -DMODE=check -P sanitizer_reports.cmake   fail, showing
#                                                                  them, if any
if(MODE STREQUAL "clear")
  file(REMOVE_RECURSE ${DIR})
  file(MAKE_DIRECTORY ${DIR})
elseif(MODE STREQUAL "check")
  file(GLOB reports ${DIR}/*)
  if(reports)
    foreach(r ${reports})
      file(READ ${r} text LIMIT 20000)
      message("==== ${r}\n${text}")
    endforeach()
    list(LENGTH reports n)
    message(FATAL_ERROR "${n} sanitizer report file(s) in ${DIR}")
  endif()
else()
  message(FATAL_ERROR "MODE must be clear or check")
endif()
