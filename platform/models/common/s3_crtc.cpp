// The S3 CRTC with its register locks; see s3_crtc.h.
#include "models/common/s3_crtc.h"

#include <cstdio>

namespace sim {

namespace {

constexpr uint8_t CR38 = 0x38, CR39 = 0x39;
constexpr uint8_t kCr38Key = 0x48;
// Only CR39's high nibble is compared, so 0xA0 and 0xA5 unlock alike.
constexpr uint8_t kCr39Key = 0xA0, kCr39KeyMask = 0xF0;
constexpr uint16_t kMonoBase = 0x3B0, kColourBase = 0x3D0;

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02X", v);
    return buf;
}

} // namespace

// Both pairs and both status ports are attached; selected() decides at each access which of them
// answers.
void S3LockedCrtc::attach(Machine &m) {
    m.attachPorts(kMonoBase + 4, 2, this);
    m.attachPorts(kMonoBase + 0xA, 1, this);
    m.attachPorts(kColourBase + 4, 2, this);
    m.attachPorts(kColourBase + 0xA, 1, this);
}

bool S3LockedCrtc::locked(uint8_t index) const {
    // Indices below 0x30 and the two lock registers are never locked. For example, CR38 = 0x48
    // opens 0x30-0x3F, while CR40 and up need CR39 = 0xAx.
    if (index < 0x30 || index == CR38 || index == CR39)
        return false;
    if (index < 0x40)
        return vga_.crtc.reg(CR38) != kCr38Key;
    return (vga_.crtc.reg(CR39) & kCr39KeyMask) != kCr39Key;
}

bool S3LockedCrtc::selected(const vga::VgaCore &vga, const char *what, uint16_t port) const {
    // Miscellaneous output bit 0 selects the colour pair: port 0x3D5 masked with 0xFFF0 gives
    // 0x3D0 and matches.
    const uint16_t base = (vga.misc.value() & 0x01) ? kColourBase : kMonoBase;
    if ((port & 0xFFF0) == base)
        return true;
    failUnselected(vga, what, port, base);
    return false;
}

// Out of line: a message built in selected() would give it a guarded stack
// frame in a sanitised build at every access, the status polls included.
void S3LockedCrtc::failUnselected(const vga::VgaCore &vga, const char *what, uint16_t port,
                                  uint16_t base) const {
    Machine::current().fail(board_ + ": port " + std::string(what) + " at " + hex(port) +
                            " while the miscellaneous output (" + hex(vga.misc.value()) +
                            ") selects the ports at " + hex(base + 4));
}

uint32_t S3LockedCrtc::in(uint16_t port, int width) {
    vga::VgaCore &vga = vga_;
    uint32_t v = 0;
    // A wide access is split into bytes, each checked on its own: a 16-bit read at 0x3D4 gives the
    // index in its low byte and the data in its high byte.
    for (int i = 0; i < width; i++) {
        const uint16_t p = uint16_t(port + i);
        uint8_t b = 0xFF;
        if (selected(vga, "read", p)) {
            // Either pair is passed on to the VGA core's CRTC ports: low nibble 0xA is input
            // status, an even port the index, an odd port the data.
            if ((p & 0x0F) == 0x0A)
                b = uint8_t(vga.status.in(vga::port::InputStatus1, 1));
            else
                b = uint8_t(vga.crtc.in(uint16_t(vga::port::CrtcIndex + (p & 1)), 1));
        }
        v |= uint32_t(b) << (8 * i);
    }
    return v;
}

void S3LockedCrtc::out(uint16_t port, int width, uint32_t value) {
    vga::VgaCore &vga = vga_;
    for (int i = 0; i < width; i++) {
        const uint16_t p = uint16_t(port + i);
        const uint8_t b = uint8_t(value >> (8 * i));
        if (!selected(vga, "write", p))
            continue;
        if ((p & 0x0F) == 0x0A) {
            vga.status.out(vga::port::InputStatus1, 1, b);
        } else if ((p & 1) == 0) {
            vga.crtc.out(vga::port::CrtcIndex, 1, b);
        } else if (locked(vga.crtc.index())) {
            lockedWrites.push_back({vga.crtc.index(), b});
        } else {
            vga.crtc.out(vga::port::CrtcData, 1, b);
        }
    }
}

} // namespace sim
