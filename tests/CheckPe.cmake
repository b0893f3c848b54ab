# Checks a Windows executable as its toolchain wrote it: the PE format, the console
# subsystem, the security flags in DllCharacteristics and the version resource.
#   cmake -DOBJDUMP=... -DWINDRES=... -DEXE=... -DMAGIC=PE32|PE32+ -DFLAGS=A;B
#         -DVERSION=x.y.z -DDESCRIPTION=... -DCOPYRIGHT=... -P CheckPe.cmake
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${WINDRES} -i ${EXE} -O rc OUTPUT_VARIABLE resources
                COMMAND_ERROR_IS_FATAL ANY)

set(failures)
function(expect text pattern what)
  if(NOT text MATCHES "${pattern}")
    set(failures "${failures}\n  ${what}" PARENT_SCOPE)
  endif()
endfunction()

string(REPLACE "+" "\\+" magic "${MAGIC}")
expect("${headers}" "\nMagic\t+[0-9a-f]+\t\\(${magic}\\)\n" "format ${MAGIC}")
expect("${headers}" "\nSubsystem\t+00000003\t\\(Windows CUI\\)\n" "console subsystem")
# The flags are listed one a line under DllCharacteristics, up to the next field.
string(REGEX MATCH "\nDllCharacteristics\t[^\n]*\n(\t+[A-Z_]+\n)*" characteristics "${headers}")
foreach(flag ${FLAGS})
  expect("${characteristics}" "\n\t+${flag}\n" "DllCharacteristics ${flag}")
endforeach()

string(REPLACE "." ", " numeric "${VERSION}")
foreach(field FILEVERSION PRODUCTVERSION)
  expect("${resources}" "\n ${field} ${numeric}, 0\n" "${field} ${numeric}, 0")
endforeach()
foreach(pair "FileVersion=${VERSION}" "ProductVersion=${VERSION}" "ProductName=eratosthenes"
        "OriginalFilename=eratosthenes.exe" "FileDescription=${DESCRIPTION}"
        "LegalCopyright=${COPYRIGHT}")
  string(REGEX REPLACE "=.*" "" name "${pair}")
  string(REGEX REPLACE "^[^=]*=" "" value "${pair}")
  string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" pattern "${value}")
  expect("${resources}" "\n *VALUE \"${name}\", \"${pattern}\"\n" "${name} \"${value}\"")
endforeach()

if(failures)
  message(FATAL_ERROR "${EXE} lacks:${failures}")
endif()
message(STATUS "${EXE}: ${MAGIC}, console, ${FLAGS}, version ${VERSION}")
