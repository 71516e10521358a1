cmake_minimum_required(VERSION 3.25)
# Fails when a public platform header (platform/<library>/*.h) or a file of engine/, scene/ or
# physics/ includes a backend's header (SDL, GL, EGL, epoxy, FreeType, fontconfig, FFmpeg, Bullet)
# or a private platform header (platform/<library>/detail/). -DROOT=<source directory>.
set(backend "SDL[A-Za-z0-9_]*\\.h|SDL2/|epoxy/|GL/|GLES[0-9]*/|EGL/|KHR/|ft2build\\.h|freetype/|fontconfig/|libav[a-z]*/|libsw[a-z]*/|bt[A-Za-z]*\\.h|Bullet[A-Za-z]*/|LinearMath/")
set(private "platform/[a-z0-9]+/detail/")
set(refused_include "^[ \t]*#[ \t]*include[ \t]*[<\"](${backend}|${private})")

file(GLOB public_headers "${ROOT}/platform/*/*.h")
file(GLOB_RECURSE engine_files "${ROOT}/engine/*.h" "${ROOT}/engine/*.cpp" "${ROOT}/scene/*.h"
     "${ROOT}/scene/*.cpp" "${ROOT}/physics/*.h" "${ROOT}/physics/*.cpp")
set(offences)
foreach(file IN LISTS public_headers engine_files)
  file(STRINGS "${file}" lines REGEX "${refused_include}")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH relative "${ROOT}" "${file}")
    string(STRIP "${line}" line)
    list(APPEND offences "${relative}: ${line}")
  endforeach()
endforeach()
if(offences)
  list(JOIN offences "\n  " text)
  message(FATAL_ERROR "Backend or private platform headers included where only the platform's "
                      "public interface may be (platform/CMakeLists.txt says which headers are "
                      "public):\n  ${text}")
endif()
list(LENGTH public_headers public_count)
list(LENGTH engine_files engine_count)
message(STATUS "${public_count} public platform headers and ${engine_count} engine, scene and "
               "physics files include no backend")
