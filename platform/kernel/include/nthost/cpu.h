// CPUID answers for tests: a fake processor, or the real one.
#pragma once

#include <string>

namespace nthost::cpu {

// Leaf 0 answers the 12-character vendor string, leaf 1 an EAX encoding the
// family and model the way the processor does (family above 15 goes to the
// extended family field, model above 15 to the extended model field).
void fake(const std::string& vendor, unsigned family, unsigned model);
void useReal();

}  // namespace nthost::cpu
