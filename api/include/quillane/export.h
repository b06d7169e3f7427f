// Marks the library's exported names; everything else stays hidden.
#pragma once

#if defined(_WIN32)
#  if defined(QUILLANE_BUILDING)
#    define QUILLANE_API __declspec(dllexport)
#  else
#    define QUILLANE_API __declspec(dllimport)
#  endif
#else
#  define QUILLANE_API __attribute__((visibility("default")))
#endif
