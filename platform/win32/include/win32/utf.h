// UTF-8 / UTF-16 conversion of the Win32 layer, as plain functions for code
// that holds std::string and std::u16string (MultiByteToWideChar and
// WideCharToMultiByte use the same). Needs no other header of the layer, so
// host code that includes the kernel layer's headers can use it too.
#pragma once

#include <string>
#include <string_view>

namespace win32 {

// Invalid UTF-8 bytes become U+FFFD.
std::u16string toUtf16(std::string_view utf8);
// A lone surrogate is written as its three-byte form.
std::string toUtf8(std::u16string_view utf16);

}  // namespace win32
