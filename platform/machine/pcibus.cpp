// The PCI bus of a simulated machine, its configuration device, and the
// stand-in's `open`, `ioctl` and `close`, which serve that device and hand
// everything else to the C library.

// The definitions of open/ioctl/close below must be the only ones in this
// file; the fortified headers would add inline ones of their own.
#undef _FORTIFY_SOURCE

#include "machine/pcibus.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <stdexcept>

#include "machine/machine.h"
#include "nfb.h"

namespace sim {

// ======================= functions =======================

PciFunction::PciFunction(uint16_t vendor, uint16_t device, uint8_t baseClass, uint8_t subClass) {
    set(0x00, 2, vendor);
    set(0x02, 2, device);
    set(0x0A, 1, subClass);
    set(0x0B, 1, baseClass);
}

// Builds the value least significant byte first; bytes past 255 read 0xFF, so get(254, 4) holds
// bytes 254 and 255 in its low half and 0xFFFF in its high half.
uint32_t PciFunction::get(int reg, int size) const {
    uint32_t v = 0;
    for (int i = 0; i < size; i++) {
        const int r = reg + i;
        const uint32_t b = r < 256 ? space_[static_cast<size_t>(r)] : 0xFF;
        v |= b << (8 * i);
    }
    return v;
}

// Stores the low byte at `reg` and goes upward. Bytes that would land past 255 are dropped rather
// than wrapped.
void PciFunction::set(int reg, int size, uint32_t value) {
    for (int i = 0; i < size && reg + i < 256; i++)
        space_[static_cast<size_t>(reg + i)] = static_cast<uint8_t>(value >> (8 * i));
}

// Each mask byte is kept beside its space byte; configWrite reads it back, and set and get ignore
// it.
void PciFunction::setWritable(int reg, int size, uint32_t mask) {
    for (int i = 0; i < size && reg + i < 256; i++)
        writable_[static_cast<size_t>(reg + i)] = static_cast<uint8_t>(mask >> (8 * i));
}

uint32_t PciFunction::configRead(int reg, int size) {
    return get(reg, size);
}

// Merges the new value into the old one byte by byte under the writable mask.
void PciFunction::configWrite(int reg, int size, uint32_t value) {
    for (int i = 0; i < size && reg + i < 256; i++) {
        const size_t r = static_cast<size_t>(reg + i);
        const uint8_t b = static_cast<uint8_t>(value >> (8 * i));
        // Read-only bits keep their stored value and writable bits take the new one. Example:
        // stored 0x5A, mask 0x0F, written 0xFF gives (0x5A & 0xF0) | (0xFF & 0x0F) = 0x5F.
        space_[r] = static_cast<uint8_t>((space_[r] & ~writable_[r]) | (b & writable_[r]));
    }
}

// ======================= bus and device =======================

namespace {

// Bus 0; the device number in bits 3-7 of the half word, function 0.
PciLocation locationOf(size_t slot) {
    // Slot 3 gives half 0x18 and word 0; at() undoes this with half >> 3.
    PciLocation loc;
    loc.word = 0;
    loc.half = static_cast<uint16_t>(slot << 3);
    return loc;
}

int failWith(int err) {
    errno = err;
    return -1;
}

} // namespace

PciLocation PciBus::add(PciFunction &f) {
    // The device number has five bits. The check runs before the push, so the 33rd add throws and
    // leaves the bus as it was.
    if (functions_.size() >= 32)
        throw std::length_error("PCI bus 0 has 32 device numbers");
    functions_.push_back(&f);
    return locationOf(functions_.size() - 1);
}

void PciBus::failRequest(uint32_t code, int err) {
    // Stores any nonzero code, including kNotDone, and request() tells positive from negative.
    if (err == 0)
        faults_.erase(code);
    else
        faults_[code] = err;
}

int PciBus::requests(uint32_t code) const {
    // Uses find, so asking about a code never requested reports 0 without adding an entry.
    auto it = requests_.find(code);
    return it == requests_.end() ? 0 : it->second;
}

int PciBus::open() {
    // An explicit node overrides Auto; Auto means Missing while the bus is empty.
    const Node n = node_ != Node::Auto ? node_ : functions_.empty() ? Node::Missing : Node::Present;
    if (n == Node::Missing)
        return failWith(ENOENT);
    // Missing is checked first, so an absent device reports ENOENT even with the limit at 0. A
    // refused open neither counts nor uses up the limit.
    if (n == Node::Refusing || openLimit_ == 0)
        return failWith(EACCES);
    // A negative limit is never decremented and so stays unlimited.
    if (openLimit_ > 0)
        openLimit_--;
    opens_++;
    return 0;
}

PciFunction *PciBus::at(const PciLocation &loc) const {
    // Only bus 0, function 0 can match; any other location finds nothing.
    if (loc.word != 0 || (loc.half & 7) != 0)
        return nullptr;
    const size_t slot = loc.half >> 3;
    return slot < functions_.size() ? functions_[slot] : nullptr;
}

// For a class search, the vendor field carries the base class and the device field the subclass.
// The call always returns 0; found stays 0 when there are fewer matches than the index.
int PciBus::find(PciFindRequest &r, bool byClass) const {
    unsigned seen = 0;
    r.found = 0;
    for (size_t slot = 0; slot < functions_.size(); slot++) {
        const PciFunction &f = *functions_[slot];
        const bool match = byClass ? f.baseClass() == r.vendor && f.subClass() == r.device
                                   : f.vendor() == r.vendor && f.device() == r.device;
        // The post-increment compares before counting, so `index` is zero-based among matches.
        // With matches at slots 2 and 5, index 1 picks slot 5.
        if (match && seen++ == r.index) {
            r.found = 1;
            r.location = locationOf(slot);
            break;
        }
    }
    return 0;
}

int PciBus::request(uint32_t code, void *arg, bool writable) {
    // Counted before any check, so rejected and failed requests show in requests() too.
    requests_[code]++;
    if (arg == nullptr)
        return failWith(EFAULT);
    const bool config = code == PCI_READ_CONFIG || code == PCI_WRITE_CONFIG;
    const bool search = code == PCI_FIND_DEVICE || code == PCI_FIND_CLASS;
    if (code != PCI_BUS_PRESENT && !config && !search)
        return failWith(ENOTTY);
    // Records are packed and may sit anywhere: work on aligned copies.
    PciFindRequest fr;
    PciConfigRequest cr;
    if (search)
        std::memcpy(&fr, arg, sizeof fr);
    if (config) {
        std::memcpy(&cr, arg, sizeof cr);
        // These checks run before the injected faults, so EINVAL and EBADF take precedence over
        // them. A register near 255 with a large size passes, and the bytes past the end read
        // 0xFF.
        if (cr.size == 0 || cr.size > 4 || cr.reg > 255)
            return failWith(EINVAL);
        if (code == PCI_WRITE_CONFIG && !writable)
            return failWith(EBADF);
    }
    auto fault = faults_.find(code);
    // A positive stored error fails the call. kNotDone falls through with `done` false.
    if (fault != faults_.end() && fault->second > 0)
        return failWith(fault->second);
    const bool done = fault == faults_.end();

    // The presence reply never consults `done`, so kNotDone on this code changes nothing but the
    // count.
    if (code == PCI_BUS_PRESENT) {
        if (!busPresent_)
            return failWith(ENODEV);
        // One bus, and how many functions it carries; nothing relies on more.
        uint8_t reply[PCI_BUS_PRESENT_REPLY_BYTES] = {};
        reply[0] = 1;
        reply[4] = static_cast<uint8_t>(functions_.size());
        std::memcpy(arg, reply, sizeof reply);
        return 0;
    }
    if (search) {
        find(fr, code == PCI_FIND_CLASS);
        // The search still runs, so `location` may hold a match while `found` reads 0.
        if (!done)
            fr.found = 0;
        std::memcpy(arg, &fr, sizeof fr);
        return 0;
    }
    PciFunction *f = at(cr.location);
    if (f == nullptr)
        return failWith(ENODEV);
    cr.status = 0;
    // With kNotDone the function is not touched: the record goes back with status 0 and `data` as
    // the caller sent it.
    if (done) {
        if (code == PCI_READ_CONFIG)
            cr.data = f->configRead(cr.reg, cr.size);
        else
            f->configWrite(cr.reg, cr.size, cr.data);
        cr.status = 1;
    }
    std::memcpy(arg, &cr, sizeof cr);
    return 0;
}

PciBus &currentPciBus() {
    // Looked up on every call, so descriptors follow whichever machine is current.
    return Machine::current().pci();
}

// ======================= descriptors =======================

namespace {

using OpenFn = int (*)(const char *, int, ...);
using IoctlFn = int (*)(int, unsigned long, ...);
using CloseFn = int (*)(int);

template <class Fn> Fn next(const char *name) {
    // RTLD_NEXT skips this object and finds the next definition, the C library's.
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

OpenFn realOpen() {
    // Resolved once, on first use.
    static const OpenFn f = next<OpenFn>("open");
    return f;
}

IoctlFn realIoctl() {
    static const IoctlFn f = next<IoctlFn>("ioctl");
    return f;
}

CloseFn realClose() {
    static const CloseFn f = next<CloseFn>("close");
    return f;
}

// Open descriptors of the device and whether each may write.
// Never destroyed: the C library and the sanitizers close descriptors after
// static destructors have run.
std::map<int, bool> &pciDescriptors() {
    static auto *table = new std::map<int, bool>;
    return *table;
}

int openPciDevice(int flags) {
    // The bus decides first, so its refusals and errno reach the caller before any descriptor
    // exists.
    if (currentPciBus().open() < 0)
        return -1;
    // A descriptor of the C library's own, so that no file the program opens
    // can get the same number.
    const int fd = realOpen()("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Only the access mode counts: O_WRONLY or O_RDWR may write, and other flags are ignored.
    pciDescriptors()[fd] = (flags & O_ACCMODE) != O_RDONLY;
    return fd;
}

} // namespace

int openPciDescriptors() {
    return static_cast<int>(pciDescriptors().size());
}

void closePciDescriptors() {
    for (const auto &d : pciDescriptors())
        realClose()(d.first);
    pciDescriptors().clear();
}

} // namespace sim

extern "C" {

int open(const char *path, int flags, ...) {
    // An exact string match; any other spelling of the path goes to the C library.
    if (std::strcmp(path, PCI_DEVICE_PATH) == 0)
        return sim::openPciDevice(flags);
    // A mode argument exists only for O_CREAT or O_TMPFILE. O_TMPFILE shares bits with
    // O_DIRECTORY, so the whole mask must be present.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list ap;
        va_start(ap, flags);
        const mode_t mode = va_arg(ap, mode_t);
        va_end(ap);
        return sim::realOpen()(path, flags, mode);
    }
    return sim::realOpen()(path, flags);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list ap;
    va_start(ap, request);
    // One pointer-sized argument is always taken and passed on unchanged, also for requests that
    // have none.
    void *arg = va_arg(ap, void *);
    va_end(ap);
    auto d = sim::pciDescriptors().find(fd);
    if (d != sim::pciDescriptors().end()) {
        // A code wider than 32 bits cannot be a PCI request; it fails here and is not counted.
        if (request > UINT32_MAX) {
            errno = ENOTTY;
            return -1;
        }
        return sim::currentPciBus().request(static_cast<uint32_t>(request), arg, d->second);
    }
    return sim::realIoctl()(fd, request, arg);
}

int close(int fd) {
    // The entry goes before the real close, so a number the C library hands out again later is not
    // taken for the device.
    sim::pciDescriptors().erase(fd);
    return sim::realClose()(fd);
}

} // extern "C"
