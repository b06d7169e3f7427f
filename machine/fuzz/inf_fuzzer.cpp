// Fuzz target: the installation file reader. Each input is the text of an
// installation file; it is parsed and, when it parses, looked up the way
// the package installer does. Nothing may crash, and a refusal always names
// a line of the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "inf_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto file = machine::inf::parse(text, "fuzz.inf", &error);
    if (!file) {
        if (error.rfind("fuzz.inf:", 0) != 0)
            std::abort();
        return 0;
    }
    for (const char* name : {"Version", "Manufacturer", "Strings", "Ostrel.Install.NTamd64"})
        if (const auto* section = file->section(name))
            for (const auto& line : section->lines)
                if (line.values.empty() || line.number == 0)
                    std::abort();
    file->entry("Version", "Signature");
    return 0;
}
