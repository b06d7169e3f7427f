// What a firmware file must look like: a Xilinx FPGA bitstream.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Ostrel::detail {

constexpr size_t kBitstreamHeaderBytes = 52;

// The header's dummy word, bus-width detection pattern and sync word.
bool isBitstreamHeader(const uint8_t (&header)[kBitstreamHeaderBytes]);

}  // namespace Ostrel::detail
