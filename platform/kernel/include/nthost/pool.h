// The host's side of the pool: live-allocation accounting and failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nthost::pool {

struct Usage {
    size_t blocks = 0;  // live allocations
    size_t bytes = 0;
};

// Live allocations of one tag ("OSFY"), or of all tags.
Usage live(const std::string& tag);
Usage liveTotal();
// Allocations made so far (live or freed), of one tag or of all.
uint64_t allocationsMade(const std::string& tag = "");

// The n-th allocation from now (1 = the next one) fails; with a tag, the
// n-th allocation of that tag. Only one failure is armed at a time.
void failNth(unsigned n, const std::string& tag = "");
void clearFailure();

std::string tagText(uint32_t tag);

}  // namespace nthost::pool
