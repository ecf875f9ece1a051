// Register offsets in the control-register window and small helpers for the
// indexed registers, all through the client services (so each does nothing
// once the handle's word holds an error). Internal to the chip layer.
#ifndef QUARN_HSL_REGS_H
#define QUARN_HSL_REGS_H

#include <stdint.h>

#include "client.h"
#include "hal_error.h"
#include "hal_dispatch.h"
#include "hal_records.h"
#include "hw/field.h"
#include "hw/vga.h"

namespace hsl {

namespace vga = hw::vga;

// The VGA ports answer in the register window: port P at kVgaWindow + P.
constexpr uint32_t kVgaWindow = 0x1C00;
constexpr uint32_t vgaPort(uint16_t port) {
    return kVgaWindow + port;
}
constexpr uint32_t kMiscWrite = vgaPort(vga::kMiscWrite);
constexpr uint32_t kMiscRead = vgaPort(vga::kMiscRead);
constexpr uint32_t kSeqIndex = vgaPort(vga::kSeqIndex);
constexpr uint32_t kSeqData = vgaPort(vga::kSeqData);
constexpr uint32_t kGcIndex = vgaPort(vga::kGcIndex);
constexpr uint32_t kGcData = vgaPort(vga::kGcData);
constexpr uint32_t kAttrIndex = vgaPort(vga::kAttrIndex);
constexpr uint32_t kAttrDataRead = vgaPort(vga::kAttrDataRead);
constexpr uint32_t kCrtcIndex = vgaPort(vga::kCrtcIndex);
constexpr uint32_t kCrtcData = vgaPort(vga::kCrtcData);
constexpr uint32_t kInputStatus1 = vgaPort(vga::kInputStatus1);
// The chip's CRTC extension registers: an index and data pair of their own
// beside the CRT controller's.
constexpr uint32_t kExtIndex = vgaPort(0x3DE), kExtData = vgaPort(0x3DF);
static_assert(kMiscWrite == 0x1FC2 && kCrtcIndex == 0x1FD4 && kExtData == 0x1FDF,
              "the VGA window's place in the register window");

// The CRTC extension registers 0-6 (by index): what the chip's own modes add
// to the CRT controller, the counts' high bits among it.
struct Ext0 {
    using StartHigh = hw::Field<3, 0>; // display start, bits 19-16
    using Offset = hw::Field<5, 4>;    // line offset, bits 9-8
    using Start20 = hw::Bit<6>;        // display start, bit 20
    using Interlace = hw::Bit<7>;
};
struct Ext1 {
    using HTotal8 = hw::Bit<0>;
    using HBlankStart8 = hw::Bit<1>;
    using HSyncStart8 = hw::Bit<2>;
    using SyncsOff = hw::Field<5, 4>; // horizontal and vertical sync held off
    using HBlankEnd6 = hw::Bit<6>;
};
struct Ext2 {
    using VTotal = hw::Field<1, 0>; // bits 11-10 of each count
    using VDisplayEnd10 = hw::Bit<2>;
    using VBlankStart = hw::Field<4, 3>;
    using VSyncStart = hw::Field<6, 5>;
};
struct Ext3 {
    using Scale = hw::Field<2, 0>; // bytes a pixel less one, 15- and 16-bit alike
    using Hires = hw::Bit<7>;      // the chip's own modes instead of VGA
};
struct Ext6 {
    using HiPriLevel = hw::Field<2, 0>;
    using MaxHiPri = hw::Field<6, 4>;
};
// Extension 8, on the chips whose display start is 22 bits wide.
struct Ext8 {
    using Start21 = hw::Bit<0>;
};

// The display start (in the unit the depth reads in) spread over the CRT
// controller's start registers and extensions 0 and 8.
struct DisplayStart {
    using Low = hw::Field<7, 0>;
    using Middle = hw::Field<15, 8>;
    using High = hw::Field<19, 16>;
    using Bit20 = hw::Bit<20>;
    using Bit21 = hw::Bit<21>;
};
constexpr uint32_t kStatus = 0x1E14, kMemReadBack = 0x1E44;
// The memory read-back register: the two read-back clock delays (set alike),
// the stream control and the memory's mode-register opcode.
struct MemReadBack {
    using Delay0 = hw::Field<3, 0>;
    using Delay1 = hw::Field<8, 5>;
    using Stream = hw::Field<23, 22>;
    using Opcode = hw::Field<28, 25>;
};
constexpr uint32_t kDacIndex = 0x3C00, kDacPalette = 0x3C01, kDacMask = 0x3C02, kDacData = 0x3C0A;
// PCI configuration.
constexpr uint32_t kCfgId = 0x00, kCfgCommand = 0x04, kCfgFrameBuffer = 0x10, kCfgRomBase = 0x30,
                   kCfgOption = 0x40, kCfgOption2 = 0x50;
// The OPTION word's memory configuration.
struct Option {
    using MemoryConfig = hw::Field<12, 10>;
};

inline uint8_t readIndexed(BoardHandle *pBoard, uint32_t index, uint32_t data, uint8_t i) {
    uint8_t v = 0;
    ClientWriteRegisterByte(pBoard, index, i);
    ClientReadRegisterByte(pBoard, data, &v);
    return v;
}

inline void writeIndexed(BoardHandle *pBoard, uint32_t index, uint32_t data, uint8_t i,
                         uint32_t v) {
    ClientWriteRegisterByte(pBoard, index, i);
    ClientWriteRegisterByte(pBoard, data, v & 0xFF);
}

inline uint8_t readSeq(BoardHandle *b, uint8_t i) {
    return readIndexed(b, kSeqIndex, kSeqData, i);
}
inline void writeSeq(BoardHandle *b, uint8_t i, uint32_t v) {
    writeIndexed(b, kSeqIndex, kSeqData, i, v);
}
inline uint8_t readCrtc(BoardHandle *b, uint8_t i) {
    return readIndexed(b, kCrtcIndex, kCrtcData, i);
}
inline void writeCrtc(BoardHandle *b, uint8_t i, uint32_t v) {
    writeIndexed(b, kCrtcIndex, kCrtcData, i, v);
}
inline uint8_t readExt(BoardHandle *b, uint8_t i) {
    return readIndexed(b, kExtIndex, kExtData, i);
}
inline void writeExt(BoardHandle *b, uint8_t i, uint32_t v) {
    writeIndexed(b, kExtIndex, kExtData, i, v);
}

inline uint32_t readConfig(BoardHandle *b, uint32_t reg) {
    uint32_t v = 0;
    ClientReadConfigSpaceDword(b, reg, &v);
    return v;
}

inline bool failed(const BoardHandle *b) {
    return !IsNotAnError(b->ulErrorCode);
}

// Calls operation slot `slot` with its own argument types; an empty slot
// answers through HSLTBLNotInitFunction itself, which takes any arguments.
template <class... Args> uint32_t callSlot(BoardHandle *pBoard, int slot, Args... args) {
    const HSLJumpSlot fn = pBoard->HSLJumpTable.apfnSlot[slot];
    if (fn == nullptr || fn == reinterpret_cast<HSLJumpSlot>(HSLTBLNotInitFunction))
        return HSLTBLNotInitFunction(pBoard);
    return reinterpret_cast<uint32_t (*)(BoardHandle *, Args...)>(fn)(pBoard, args...);
}

} // namespace hsl

#endif
