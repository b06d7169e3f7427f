# The platform's user-mode layers are shared libraries, one copy per process
# as the platform's system libraries are (libwin32.so, libcoreaudio.so in
# build/lib):
#
#   ostrel_add_platform_library(NAME SOURCES file...
#                               [PUBLIC_LIBRARIES lib...] [PRIVATE_LIBRARIES lib...])
#
# - The target NAME builds lib<NAME>.so; its public headers are NAME's
#   include/ folder, so a program for the platform builds with
#   -Iplatform/<layer>/include and links with -l<NAME>.
# - Static libraries linked in (PRIVATE_LIBRARIES, e.g. machinelink) stay
#   inside: their symbols are not exported (--exclude-libs), so a program
#   that links the same static library itself keeps a copy of its own
#   instead of replacing the layer's. Such libraries must hold no state of
#   their own that both copies would need to share.
# - The layer's own calls bind to its own functions (-Bsymbolic-functions):
#   a program's function of the same name cannot take the place of one the
#   layer uses, as on the platform. Data is not bound that way, so an object
#   the program refers to (a copy-relocated variable) stays one object.
# - Nothing is left undefined (--no-undefined): a layer names its
#   dependencies itself.
# - An installed package that needs the layer installs it beside itself
#   (api/ installs libwin32.so with Quillane).
function(ostrel_add_platform_library name)
  cmake_parse_arguments(PARSE_ARGV 1 pl "" "" "SOURCES;PUBLIC_LIBRARIES;PRIVATE_LIBRARIES")
  add_library(${name} SHARED ${pl_SOURCES})
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>)
  target_link_libraries(${name} PUBLIC ${pl_PUBLIC_LIBRARIES} PRIVATE ${pl_PRIVATE_LIBRARIES})
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,-Bsymbolic-functions)
  # clang leaves a sanitized shared library's runtime symbols to the program.
  if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (OSTREL_SANITIZE OR OSTREL_FUZZ)))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  # A layer found beside the program's other libraries (an installed
  # Quillane finds libwin32.so in its own folder).
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN")
endfunction()
