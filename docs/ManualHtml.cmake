# The manual as HTML: mandoc's, with our stylesheet in it in place of mandoc's link to
# one, so that the page is one file and reads alike wherever it is opened.
#   cmake [-DMANDOC=mandoc] [-DPAGE=eratosthenes.1] [-DSTYLE=eratosthenes.css]
#         -DOUTPUT=FILE -P ManualHtml.cmake
# PAGE and STYLE are those beside this script unless given.
if(NOT OUTPUT)
  message(FATAL_ERROR "ManualHtml.cmake: OUTPUT not given")
endif()
if(NOT MANDOC)
  set(MANDOC mandoc)
endif()
if(NOT PAGE)
  set(PAGE ${CMAKE_CURRENT_LIST_DIR}/eratosthenes.1)
endif()
if(NOT STYLE)
  set(STYLE ${CMAKE_CURRENT_LIST_DIR}/eratosthenes.css)
endif()
execute_process(COMMAND ${MANDOC} -T html -O style=STYLE ${PAGE} OUTPUT_VARIABLE html
                COMMAND_ERROR_IS_FATAL ANY)
set(link "<link rel=\"stylesheet\" href=\"STYLE\" type=\"text/css\" media=\"all\"/>")
string(FIND "${html}" "${link}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "ManualHtml.cmake: mandoc wrote no ${link}")
endif()
file(READ ${STYLE} style)
string(REPLACE "${link}" "<style>\n${style}  </style>" html "${html}")
file(WRITE ${OUTPUT} "${html}")
