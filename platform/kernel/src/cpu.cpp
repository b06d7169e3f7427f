// CPUID: the processor's own answers, or a fake one set by a test.
#include <mutex>

#include "nthost/cpu.h"
#include "wdm.h"

namespace {

// Answers CPUID queries either from the processor or from a stored fake that all threads share.
// nthost::cpu::fake fills leaves 0 and 1 and then switches the fake on; until useReal switches it
// off, __cpuidex copies from those leaves under the same lock and does not execute the
// instruction.
struct Fake {
    std::mutex lock;
    bool on = false;
    int leaf0[4] = {};
    int leaf1[4] = {};
};

Fake& fake()
{
    static Fake* f = new Fake;
    return *f;
}

}  // namespace

void __cpuidex(int CPUInfo[4], int FunctionId, int SubFunctionId)
{
    {
        Fake& f = fake();
        std::lock_guard<std::mutex> guard(f.lock);
        if (f.on) {
            // Leaves other than 0 and 1 read as four zeros while the fake is on, and the subleaf
            // is ignored.
            const int* src = FunctionId == 0 ? f.leaf0 : FunctionId == 1 ? f.leaf1 : nullptr;
            for (int i = 0; i < 4; ++i)
                CPUInfo[i] = src ? src[i] : 0;
            return;
        }
    }
    unsigned a, b, c, d;
    __asm__ __volatile__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(FunctionId), "c"(SubFunctionId));
    CPUInfo[0] = int(a);
    CPUInfo[1] = int(b);
    CPUInfo[2] = int(c);
    CPUInfo[3] = int(d);
}

void __cpuid(int CPUInfo[4], int FunctionId) { __cpuidex(CPUInfo, FunctionId, 0); }

namespace nthost::cpu {

void fake(const std::string& vendor, unsigned family, unsigned model)
{
    Fake& f = ::fake();
    std::lock_guard<std::mutex> guard(f.lock);
    char v[12] = {};
    std::memcpy(v, vendor.data(), vendor.size() < 12 ? vendor.size() : 12);
    f.leaf0[0] = 0x16;  // highest standard leaf
    std::memcpy(&f.leaf0[1], v, 4);      // EBX
    std::memcpy(&f.leaf0[3], v + 4, 4);  // EDX
    std::memcpy(&f.leaf0[2], v + 8, 4);  // ECX
    // Families above 15 are split: family 0x17, model 0x31 gives base 15 and extension 8, with the
    // model's nibbles 1 and 3, so EAX is 0x830F10.
    unsigned baseFamily = family > 15 ? 15 : family;
    unsigned extFamily = family > 15 ? family - 15 : 0;
    unsigned eax = (model & 0xF) << 4 | baseFamily << 8 | ((model >> 4) & 0xF) << 16 | (extFamily & 0xFF) << 20;
    f.leaf1[0] = int(eax);
    f.leaf1[1] = f.leaf1[2] = f.leaf1[3] = 0;
    f.on = true;
}

void useReal()
{
    Fake& f = ::fake();
    std::lock_guard<std::mutex> guard(f.lock);
    f.on = false;
}

}  // namespace nthost::cpu
