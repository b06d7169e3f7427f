// Firmware test files: the bytes of a bitstream-like image (the header's
// dummy word, bus-width pattern and sync word in place, the rest a
// pattern), cut to any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillane_test {

inline std::vector<uint8_t> bitstream(size_t size)
{
    std::vector<uint8_t> b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = uint8_t(i * 7 + 3);
    const struct {
        size_t at;
        uint8_t word[4];
    } fields[] = {{0, {0xFF, 0xFF, 0xFF, 0xFF}}, {36, {0x11, 0x22, 0x00, 0x44}}, {48, {0xAA, 0x99, 0x55, 0x66}}};
    for (auto& f : fields)
        for (size_t k = 0; k < 4 && f.at + k < size; ++k)
            b[f.at + k] = f.word[k];
    return b;
}

}  // namespace quillane_test
