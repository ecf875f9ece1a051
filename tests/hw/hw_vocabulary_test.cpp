// The shared register vocabulary of include/hw/: the typed field helper, and
// the 8514/A mix table the drivers program checked against the engine
// models' own reading of the mix codes.
#include <gtest/gtest.h>

#include <cstdint>

#include "hw/field.h"
#include "hw/ibm8514.h"
#include "models/common/ibm8514.h"
#include "xalu.h"

namespace {

struct FieldCase {
    const char *name;
    uint32_t mask, max;
    uint32_t (*prep)(uint32_t);
    uint32_t (*get)(uint32_t);
    uint32_t (*set)(uint32_t, uint32_t);
    bool (*fits)(uint32_t);
};

template <typename F> FieldCase fieldCase(const char *name) {
    return {name, F::mask, F::max, F::prep, F::get, F::set, F::fits};
}

TEST(HwField, PacksReadsAndReplacesOnlyItsBits) {
    const FieldCase cases[] = {
        {fieldCase<hw::Field<31, 22>>("31:22")}, {fieldCase<hw::Field<21, 0>>("21:0")},
        {fieldCase<hw::Field<31, 0>>("31:0")},   {fieldCase<hw::Bit<0>>("0")},
        {fieldCase<hw::Bit<31>>("31")},          {fieldCase<hw::Field<6, 5>>("6:5")},
    };
    const uint32_t expectMask[] = {0xFFC00000u, 0x003FFFFFu, 0xFFFFFFFFu, 0x1u, 0x80000000u, 0x60u};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const FieldCase &c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.mask, expectMask[i]);
        const unsigned shift = __builtin_ctz(c.mask);
        EXPECT_EQ(c.max, c.mask >> shift);
        for (uint32_t v : {0u, 1u, c.max, c.max + 1u, 0xFFFFFFFFu, 0x12345678u}) {
            // A value wider than the field loses its high bits, as the hardware drops them.
            EXPECT_EQ(c.prep(v), (v << shift) & c.mask) << v;
            EXPECT_EQ(c.get(c.prep(v)), v & c.max) << v;
            EXPECT_EQ(c.fits(v), v <= c.max) << v;
            // Replacing the field keeps every other bit of the register.
            for (uint32_t reg : {0u, 0xFFFFFFFFu, 0xA5A5A5A5u}) {
                EXPECT_EQ(c.set(reg, v) & ~c.mask, reg & ~c.mask) << reg << " " << v;
                EXPECT_EQ(c.get(c.set(reg, v)), v & c.max) << reg << " " << v;
            }
        }
    }
}

// The drivers turn an X alu into an engine mix through kMixOfAlu; the models
// decode mix codes on their own. Both must agree with the alu's definition.
TEST(HwIbm8514, EveryAluMixesAsTheEngineModelsCombine) {
    const uint32_t words[] = {0x00000000u, 0xFFFFFFFFu, 0x0F0F3C5Au, 0xA5C3F00Fu};
    for (int alu = 0; alu < 16; alu++) {
        for (uint32_t s : words) {
            for (uint32_t d : words) {
                EXPECT_EQ(sim::ibm8514Mix(hw::ibm8514::kMixOfAlu[alu], s, d), xApplyAlu(alu, s, d))
                    << "alu " << alu << " src " << s << " dst " << d;
            }
        }
    }
}

} // namespace
