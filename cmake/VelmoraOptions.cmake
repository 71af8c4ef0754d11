# Compiler flags shared by every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Wswitch-enum)
if(VELMORA_WERROR)
  add_compile_options(-Werror)
endif()
if(WIN32 AND (VELMORA_SANITIZE OR VELMORA_TSAN OR VELMORA_FUZZ OR VELMORA_BENCH))
  message(FATAL_ERROR "The Windows build has no sanitizer, fuzzer or benchmark builds")
endif()
if(VELMORA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
if(VELMORA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
# GCC 12 at -O3 reports impossible overlaps in std::string concatenation
# (-Wrestrict false positives inside libstdc++); the check stays on elsewhere.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()
# A shared library made with clang's sanitizers refers to the sanitizer
# runtime, which clang links into executables only (they export it to the
# libraries they load): --no-undefined would refuse every such reference.
# The check stays on for every other build.
set(VELMORA_LINK_NO_UNDEFINED ON)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (VELMORA_SANITIZE OR VELMORA_TSAN))
  set(VELMORA_LINK_NO_UNDEFINED OFF)
endif()
# Windows (MinGW-w64): the GCC runtime, the C++ library and winpthread are
# linked in, so velmora.dll and the programs need no MinGW DLL beside them;
# only the system's own DLLs are imported.
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_link_options(-static)
endif()
