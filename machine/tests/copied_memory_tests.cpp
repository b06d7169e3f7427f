// The copies of a program's small buffers that come with its request: the
// driver sees one memory, whether a byte is served from a copy or asked of
// the program, and only what it cannot find in a copy costs an exchange.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "remote_memory.h"

namespace {

// The program's memory: a byte map, counting what was asked of it; an
// address missing from the map is a bad pointer.
struct ProgramMemory : nthost::user::Memory {
    std::map<uint64_t, uint8_t> bytes;
    uint64_t readOnlyFrom = UINT64_MAX;
    int reads = 0, writes = 0;
    void fill(uint64_t address, size_t length, uint8_t first)
    {
        for (size_t i = 0; i < length; ++i)
            bytes[address + i] = uint8_t(first + i);
    }
    bool read(uint64_t address, void* destination, size_t length) override
    {
        ++reads;
        for (size_t i = 0; i < length; ++i) {
            auto it = bytes.find(address + i);
            if (it == bytes.end())
                return false;
            static_cast<uint8_t*>(destination)[i] = it->second;
        }
        return true;
    }
    bool write(uint64_t address, const void* source, size_t length) override
    {
        ++writes;
        for (size_t i = 0; i < length; ++i)
            if (!bytes.count(address + i) || address + i >= readOnlyFrom)
                return false;
        for (size_t i = 0; i < length; ++i)
            bytes[address + i] = static_cast<const uint8_t*>(source)[i];
        return true;
    }
};

struct Copied : testing::Test {
    static constexpr uint64_t kProperty = 0x1000, kValue = 0x2000;
    ProgramMemory program;
    machine::CopiedMemory memory{program};
    size_t value = 0;
    void SetUp() override
    {
        program.fill(kProperty, 64, 0);  // 32 bytes of property, then more
        program.fill(kValue, 8, 0x80);
    }
    std::vector<uint8_t> programBytes(uint64_t address, size_t length)
    {
        std::vector<uint8_t> v(length);
        for (size_t i = 0; i < length; ++i)
            v[i] = program.bytes[address + i];
        return v;
    }
    void copyBoth(bool writable)
    {
        memory.add(kProperty, programBytes(kProperty, 32), false);
        value = memory.add(kValue, programBytes(kValue, 8), writable);
    }
};

TEST_F(Copied, AGetIsServedFromTheCopiesAndItsValueComesBack)
{
    copyBoth(true);
    uint8_t property[32];
    ASSERT_TRUE(memory.read(kProperty, property, sizeof property));
    ASSERT_TRUE(memory.read(kProperty + 24, property, 8));  // a part of it again
    EXPECT_EQ(property[0], 24);
    EXPECT_EQ(memory.written(value), nullptr);
    const uint32_t volume = 0xDEADBEEF;
    ASSERT_TRUE(memory.write(kValue, &volume, sizeof volume));
    uint32_t again = 0;
    ASSERT_TRUE(memory.read(kValue, &again, sizeof again));  // the driver reads what it wrote
    EXPECT_EQ(again, volume);
    EXPECT_EQ(program.reads + program.writes, 0);
    // The program's buffer is untouched until the reply brings the value.
    EXPECT_EQ(program.bytes[kValue], 0x80);
    ASSERT_NE(memory.written(value), nullptr);
    std::vector<uint8_t> expected = programBytes(kValue, 8);
    std::memcpy(expected.data(), &volume, sizeof volume);
    EXPECT_EQ(*memory.written(value), expected);
}

TEST_F(Copied, WhatNoCopyHoldsWholeGoesToTheProgramAndAgreesWithTheCopies)
{
    copyBoth(true);
    const uint8_t mark[2] = {0xEE, 0xEF};
    ASSERT_TRUE(memory.write(kValue + 6, mark, 2));  // in the copy only
    // A read across the value's end: the program's bytes, with the copy's
    // newer ones over them.
    program.fill(kValue + 8, 4, 0x40);
    uint8_t across[6];
    ASSERT_TRUE(memory.read(kValue + 6, across, sizeof across));
    EXPECT_EQ(program.reads, 1);
    EXPECT_EQ(std::vector<uint8_t>(across, across + 6), (std::vector<uint8_t>{0xEE, 0xEF, 0x40, 0x41, 0x42, 0x43}));
    // A write across the property's end reaches the program and the copy.
    const uint8_t four[4] = {1, 2, 3, 4};
    ASSERT_TRUE(memory.write(kProperty + 30, four, sizeof four));
    EXPECT_EQ(program.writes, 1);
    EXPECT_EQ(programBytes(kProperty + 30, 4), std::vector<uint8_t>(four, four + 4));
    uint8_t tail[2];
    ASSERT_TRUE(memory.read(kProperty + 30, tail, 2));
    EXPECT_EQ(program.reads, 1);
    EXPECT_EQ(tail[0], 1);
    EXPECT_EQ(tail[1], 2);
    // Bad pointers stay bad.
    uint8_t b;
    EXPECT_FALSE(memory.read(0x10, &b, 1));
    EXPECT_FALSE(memory.write(0x10, &b, 1));
}

TEST_F(Copied, AReadOnlyValueTakesNoWriteAndFailsLikeTheProgramsMemory)
{
    program.readOnlyFrom = kValue;
    copyBoth(false);
    uint8_t v[8];
    ASSERT_TRUE(memory.read(kValue, v, sizeof v));  // a SET reads its value from the copy
    EXPECT_EQ(v[0], 0x80);
    EXPECT_EQ(program.reads, 0);
    EXPECT_FALSE(memory.write(kValue, v, 4));  // a GET into read-only memory fails there
    EXPECT_EQ(program.writes, 1);
    EXPECT_EQ(memory.written(value), nullptr);
    // The property copy is never written in place either: the program is.
    const uint8_t b = 9;
    ASSERT_TRUE(memory.write(kProperty, &b, 1));
    EXPECT_EQ(program.bytes[kProperty], 9);
    uint8_t back = 0;
    ASSERT_TRUE(memory.read(kProperty, &back, 1));
    EXPECT_EQ(back, 9);
}

}  // namespace
