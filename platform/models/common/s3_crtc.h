// The CRTC and input status 1 of an S3 chip at the port pair the
// miscellaneous output selects (0x3B4/0x3B5 and 0x3BA, or 0x3D4/0x3D5 and
// 0x3DA), with the S3 register locks in front of the CRTC's data port:
// - CR38 = 0x48 unlocks CR30-CR3F; CR39 with 0xA in its high nibble (0xA5 is
//   the usual key) unlocks CR40 and up. CR38 and CR39 themselves are always
//   written; a write to a locked register is ignored and recorded.
// - An access to the pair the miscellaneous output does not select goes to
//   sim::Machine::current().fail() with the board's name in front ("s3 board:
//   port read at 0x3B4 ..."); a read there gives 0xFF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "models/common/vga.h"

namespace sim {

class S3LockedCrtc : public PortDevice {
  public:
    // `board` begins every report ("s3 board").
    S3LockedCrtc(vga::VgaCore &vga, std::string board) : vga_(vga), board_(std::move(board)) {}
    uint32_t in(uint16_t port, int width) override;
    void out(uint16_t port, int width, uint32_t value) override;
    void attach(Machine &m);

    // Whether the locks keep a write to CRTC register `index` out.
    bool locked(uint8_t index) const;
    // CRTC writes that a lock ignored, in order.
    std::vector<vga::IndexedRegisters::Write> lockedWrites;

  private:
    // Of the VGA core, not of the device: a sanitised build checks a device's
    // dynamic type (it has virtual functions) at every use of its members,
    // so in() and out() take the core once.
    bool selected(const vga::VgaCore &vga, const char *what, uint16_t port) const;
    [[gnu::noinline, gnu::cold]] void failUnselected(const vga::VgaCore &vga, const char *what,
                                                     uint16_t port, uint16_t base) const;
    vga::VgaCore &vga_;
    std::string board_;
};

} // namespace sim
