/*
 * A register field by its bit positions, so a register is packed and read by
 * its layout instead of by shifts and masks spelled out at every use:
 *
 *     using PitchWords = hw::Field<31, 22>;
 *     uint32_t word = PitchWords::prep(pitch / 8) | OffsetQwords::prep(base / 8);
 *     int pitch = PitchWords::get(word) * 8;
 *
 * prep() drops the bits of the value the field cannot hold, as the hardware
 * drops them; fits() tells whether a value is held whole.
 */
#ifndef DRV_HW_FIELD_H
#define DRV_HW_FIELD_H

#include <stdint.h>

namespace hw {

template <unsigned Hi, unsigned Lo> struct Field {
    static_assert(Hi >= Lo && Hi < 32, "a field lies within a 32-bit register");
    static constexpr unsigned shift = Lo;
    static constexpr unsigned width = Hi - Lo + 1;
    /* The field's bits in place in the register. */
    static constexpr uint32_t mask = (width == 32 ? ~0u : ((1u << width) - 1u)) << Lo;
    /* The largest value the field holds. */
    static constexpr uint32_t max = mask >> Lo;

    /* `value` placed in the field, its bits above the field's width dropped. */
    static constexpr uint32_t prep(uint32_t value) { return (value << Lo) & mask; }
    /* The field's value in `reg`. */
    static constexpr uint32_t get(uint32_t reg) { return (reg & mask) >> Lo; }
    /* `reg` with the field replaced by `value`. */
    static constexpr uint32_t set(uint32_t reg, uint32_t value) {
        return (reg & ~mask) | prep(value);
    }
    /* Whether `value` fits the field without losing bits. */
    static constexpr bool fits(uint32_t value) { return value <= max; }
};

/* A one-bit field. */
template <unsigned N> using Bit = Field<N, N>;

} // namespace hw

#endif
