/*
 * Recognises a firmware image by comparing three four-byte words at offsets 0, 36 and 48; the
 * header bytes between them are not looked at.
 */
#include "firmware_file.h"

#include <cstring>

namespace Ostrel::detail {

bool isBitstreamHeader(const uint8_t (&h)[kBitstreamHeaderBytes])
{
    static const uint8_t kDummy[] = {0xFF, 0xFF, 0xFF, 0xFF};
    static const uint8_t kBusWidth[] = {0x11, 0x22, 0x00, 0x44};
    static const uint8_t kSync[] = {0xAA, 0x99, 0x55, 0x66};
    return std::memcmp(h, kDummy, 4) == 0 && std::memcmp(h + 36, kBusWidth, 4) == 0 &&
           std::memcmp(h + 48, kSync, 4) == 0;
}

}  // namespace Ostrel::detail
