# cmake -DOBJDUMP=<objdump> -DMODULE=<file.dll|file.exe> [-DEXPORTS=<a,b,...>]
#       -P CheckWindowsModule.cmake
#
# Checks a Windows module as the system's loader will see it: it imports no
# MinGW runtime DLL (libgcc, libstdc++, winpthread are linked in, so the
# module runs on a machine without MinGW), and, when EXPORTS is given, its
# export table names exactly those functions.
foreach(variable OBJDUMP MODULE)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} not given")
  endif()
endforeach()
execute_process(COMMAND ${OBJDUMP} -p ${MODULE}
  OUTPUT_VARIABLE dump RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${MODULE} failed: ${errors}")
endif()

# Imports: "DLL Name: KERNEL32.dll" lines.
string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${dump}")
set(imports "")
foreach(line ${import_lines})
  string(REGEX REPLACE "DLL Name: " "" name "${line}")
  string(STRIP "${name}" name)
  list(APPEND imports ${name})
endforeach()
message(STATUS "${MODULE} imports: ${imports}")
foreach(name ${imports})
  string(TOLOWER "${name}" lower)
  if(lower MATCHES "^lib(gcc|stdc|winpthread|ssp|gomp)")
    message(FATAL_ERROR "${MODULE} needs the MinGW runtime DLL ${name}")
  endif()
endforeach()

if(DEFINED EXPORTS)
  # Exports: the lines after "[Ordinal/Name Pointer] Table", "\t[   0] Name".
  string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
  set(exports "")
  if(NOT at EQUAL -1)
    string(SUBSTRING "${dump}" ${at} -1 table)
    string(REGEX MATCH "Table\n(\t\\[ *[0-9]+\\] [^\n]+\n)+" table "${table}")
    # (Brackets would confuse CMake's lists: drop them before splitting.)
    string(REGEX REPLACE "^Table\n" "" table "${table}")
    string(REGEX REPLACE "\t\\[ *[0-9]+\\] " "" table "${table}")
    string(REGEX REPLACE "\n$" "" table "${table}")
    string(REPLACE "\n" ";" exports "${table}")
  endif()
  list(SORT exports)
  string(REPLACE "," ";" expected "${EXPORTS}")
  list(SORT expected)
  message(STATUS "${MODULE} exports: ${exports}")
  if(NOT exports STREQUAL expected)
    message(FATAL_ERROR "${MODULE} exports [${exports}], expected exactly [${expected}]")
  endif()
endif()
