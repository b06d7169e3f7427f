// Display width of cell text, counted in code points.
#pragma once

#include <cstddef>
#include <string_view>

namespace fort {

// Well-formed UTF-8 sequences count one each; every byte that does not start
// a well-formed sequence counts one on its own, so stray Latin-1 bytes still
// line up as the one glyph a terminal shows for them.
std::size_t textWidth(std::string_view text);

}  // namespace fort
