# Checks a Windows executable as its toolchain wrote it: the PE format, the console
# subsystem, the security flags in DllCharacteristics, the Windows version it claims
# against what its imports need, and the version resource.
#   cmake -DOBJDUMP=... -DWINDRES=... -DEXE=... -DMAGIC=PE32|PE32+ -DFLAGS=A;B
#         -DVERSION=x.y.z -DDESCRIPTION=... -DCOPYRIGHT=... -P CheckPe.cmake
cmake_minimum_required(VERSION 3.25)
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

# The version of Windows that first had each import that needs more than the oldest
# Windows of the format (NT 4.0 for PE32, XP x64 and Server 2003 for PE32+). An import
# not named here is taken to be older.
set(imports_since_5.0 GetFileSizeEx SetFilePointerEx)
set(imports_since_5.1 AddVectoredExceptionHandler AttachConsole GetModuleHandleExA
    GetModuleHandleExW GetNativeSystemInfo RemoveVectoredExceptionHandler)
set(imports_since_5.2 FlsAlloc FlsFree FlsGetValue FlsSetValue)
set(imports_since_6.0 AcquireSRWLockExclusive AcquireSRWLockShared CancelIoEx
    CreateEventExW CreateMutexExW CreateSemaphoreExW CreateSymbolicLinkW
    GetFileInformationByHandleEx GetFinalPathNameByHandleW GetLocaleInfoEx GetTickCount64
    InitOnceBeginInitialize InitOnceComplete InitOnceExecuteOnce InitOnceInitialize
    InitializeConditionVariable InitializeSRWLock LCMapStringEx QueryFullProcessImageNameW
    ReleaseSRWLockExclusive ReleaseSRWLockShared SetFileInformationByHandle
    SleepConditionVariableCS SleepConditionVariableSRW WakeAllConditionVariable
    WakeConditionVariable)
set(imports_since_6.1 GetActiveProcessorCount GetLogicalProcessorInformationEx
    QueryUnbiasedInterruptTime TryAcquireSRWLockExclusive TryAcquireSRWLockShared)
set(imports_since_6.2 CreateFile2 GetCurrentThreadStackLimits GetSystemTimePreciseAsFileTime
    PrefetchVirtualMemory WaitOnAddress WakeByAddressAll WakeByAddressSingle)
set(imports_since_10.0 GetThreadDescription SetThreadDescription)

# The executable claims exactly what its imports need: less, and an older Windows stops
# at an entry point it lacks instead of refusing the program; more shuts one out for
# nothing.
if(MAGIC STREQUAL "PE32+")
  set(needed 5.2)
else()
  set(needed 4.0)
endif()
set(needed_by "the format")
string(REGEX MATCHALL "\n\t[0-9a-f]+\t +[0-9]+  [A-Za-z0-9_]+" import_lines "${headers}")
foreach(line IN LISTS import_lines)
  string(REGEX REPLACE ".* " "" import "${line}")
  foreach(version 5.0 5.1 5.2 6.0 6.1 6.2 10.0)
    if(import IN_LIST imports_since_${version} AND version VERSION_GREATER needed)
      set(needed ${version})
      set(needed_by ${import})
    endif()
  endforeach()
endforeach()
expect("${import_lines}" "GetStdHandle" "an import table that objdump lists")
foreach(pair "Subsystem=subsystem" "OSystem=OS")
  string(REGEX REPLACE "=.*" "" field "${pair}")
  string(REGEX REPLACE ".*=" "" what "${pair}")
  string(REGEX MATCH "\nMajor${field}Version\t+([0-9]+)\nMinor${field}Version\t+([0-9]+)\n"
         found "${headers}")
  set(claimed "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
  if(NOT claimed VERSION_EQUAL needed)
    set(failures "${failures}\n  ${what} version ${needed}, which ${needed_by} needs (claims ${claimed})")
  endif()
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
message(STATUS "${EXE}: ${MAGIC}, console, Windows ${needed} (for ${needed_by}), ${FLAGS}, "
               "version ${VERSION}")
