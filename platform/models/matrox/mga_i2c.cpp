// The "mga" board's I2C buses; wiring, timing and strictness in mga_i2c.h.
#include "models/matrox/mga_i2c.h"

#include <cstdio>
#include <functional>

#include "machine/machine.h"

namespace sim {

namespace {

// DAC pins of the ports wired to them: clock, data.
constexpr int kPinClock[] = {3, 5, -1, -1, -1, 2, -1, -1};
// Indexed by port. -1 marks a port no DAC pin reaches, so masterPullsScl and masterPullsSda look
// for an expander wired to it instead; ports 6 and 7, wired to neither, read high unless a fixture
// holds them.
constexpr int kPinData[] = {1, 4, -1, -1, -1, 0, -1, -1};
// The second wiring reads port 0 on pins 2 and 0.
constexpr int kSecondClockPin = 2, kSecondDataPin = 0;
// readDacPins looks at pins 0 to 5 only, so bits 6 and 7 of its result are always 0.
constexpr int kPins = 6;

// How an expander's output latch drives one downstream port: latch bit clockBit pulls that port's
// clock and dataBit its data. The expanders themselves are slaves on port 1.
struct ExpanderWiring {
    uint8_t address;
    int port, clockBit, dataBit;
};
// For example, a latch of 0xFE at 0x74 pulls port 2's clock low and releases its data; the 0x40
// expander has the two bits the other way round.
constexpr ExpanderWiring kExpanders[] = {{0x74, 2, 0, 1}, {0x44, 3, 0, 1}, {0x40, 4, 1, 0}};

// Formats a value for failure messages: 160 becomes "0xA0".
std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// A DDC memory at the fixed address 0xA0. The first byte written after a write address sets the
// pointer; later written bytes are acknowledged and dropped.
class DdcMemory : public I2cSlave {
  public:
    explicit DdcMemory(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    uint8_t address() const override { return 0xA0; }
    // Only a write address arms the offset byte, so a repeated start into a read keeps the pointer
    // the preceding write set.
    void addressed(bool read) override { offsetNext_ = !read; }
    bool write(uint8_t byte) override {
        if (offsetNext_)
            pointer_ = byte;
        offsetNext_ = false;
        return true;
    }
    uint8_t read() override {
        // The pointer is taken modulo the size at each read, so an offset past the end wraps: 0x90
        // written to a 128-byte memory reads byte 0x10 first, and the pointer is then 0x11.
        const uint8_t v = bytes_[pointer_ % bytes_.size()];
        pointer_ = uint8_t((pointer_ + 1) % bytes_.size());
        return v;
    }
    uint8_t pointer() const { return pointer_; }

  private:
    std::vector<uint8_t> bytes_;
    uint8_t pointer_ = 0;
    bool offsetNext_ = false;
};

// A line expander: its latch pulls its output lines.
class Expander : public I2cSlave {
  public:
    Expander(uint8_t address, std::function<uint8_t(uint8_t)> pins)
        : address_(address), pins_(std::move(pins)) {}
    uint8_t address() const override { return address_; }
    bool write(uint8_t byte) override {
        latch = byte;
        if (watcher)
            watcher(byte);
        return true;
    }
    // Reads go through the pins function the bus supplies, which combines the latch with the
    // current line levels.
    uint8_t read() override { return pins_(latch); }
    // An unplugged expander still drives its lines from its latch; it only stops answering its
    // address.
    bool present() const override { return plugged; }
    // 0xFF leaves every output line released.
    uint8_t latch = 0xFF;
    bool plugged = true;
    std::function<void(uint8_t)> watcher;

  private:
    uint8_t address_;
    std::function<uint8_t(uint8_t)> pins_;
};

} // namespace

// One slave on one port, with its place in the protocol.
struct MgaI2cBus::Agent {
    // Address takes the 8 address bits and AddressAck is their acknowledge bit; Receive and
    // ReceiveAck are a byte from the master and the slave's acknowledge; Send and SendAck are a
    // byte to the master and the master's acknowledge.
    enum class Phase : uint8_t { Idle, Address, AddressAck, Receive, ReceiveAck, Send, SendAck };
    Agent(int p, std::unique_ptr<I2cSlave> s) : port(p), slave(std::move(s)) {}
    int port;
    std::unique_ptr<I2cSlave> slave;
    Phase phase = Phase::Idle;
    // Bits of the current byte, counted at the rising edge while taking bits and at the falling
    // edge while sending.
    int bits = 0;
    uint8_t shift = 0, sending = 0;
    // pullsSda is the slave's hold on the data line, which level reads; acked is the master's
    // acknowledge sampled in SendAck.
    bool reading = false, acked = false, pullsSda = false;
    // Bytes still to take after a read address before sending, loaded from bytesAfterReadAddress.
    int toReceive = 0;

    // A start or stop is itself a data change in a bit's high clock: it
    // may fall in the first bit of a byte, not in a later one.
    bool midByte() const {
        // With 0 or 1 bits counted the clock is at most in the first bit's high phase, where a
        // repeated start is allowed.
        if (phase == Phase::Address || phase == Phase::Receive)
            return bits >= 2 && bits <= 7;                     // counted at the rising edge
        return phase == Phase::Send && bits >= 1 && bits <= 7; // counted at the falling edge
    }
    // The slave owns the data line for the bit now on the bus.
    bool sends() const {
        // In an acknowledge phase the slave owns the line only while acknowledging, so a master
        // holding data low after a refusal is not flagged.
        return phase == Phase::Send ||
               ((phase == Phase::AddressAck || phase == Phase::ReceiveAck) && pullsSda);
    }
    // A start resets the byte state from any phase and releases the data line, so a repeated start
    // during an acknowledge or a read leaves nothing pulled; the slave hears nothing until
    // addressed() on a matching address.
    void start() {
        phase = Phase::Address;
        bits = 0;
        shift = 0;
        pullsSda = false;
    }
    // stopped() reaches only a slave in a transaction; an agent left Idle by a foreign address or
    // a refusal is not told.
    void stop() {
        if (phase != Phase::Idle)
            slave->stopped();
        phase = Phase::Idle;
        pullsSda = false;
    }
    // Bits shift in most significant first: after rising edges with data 1,0,1,0,0,0,0,1 shift is
    // 0xA1, address 0xA0 with the read bit set.
    void rise(bool sda) {
        switch (phase) {
        case Phase::Address:
        case Phase::Receive:
            shift = uint8_t(shift << 1 | (sda ? 1 : 0));
            bits++;
            break;
        case Phase::SendAck:
            acked = !sda;
            break;
        default:
            break;
        }
    }
    // Drives bit 7 - bits of the byte: a 0 pulls the line, a 1 releases it. For 0x80, bit count 0
    // releases and counts 1 to 7 pull.
    void sendBit() { pullsSda = ((sending >> (7 - bits)) & 1) == 0; }
    // Slaves change their data only on a falling clock edge, so each bit is steady through the
    // next rising edge.
    void fall() {
        switch (phase) {
        case Phase::Address:
            // The eighth bit's falling edge ends the address; earlier falls only wait.
            if (bits < 8)
                return;
            // The read bit is masked off before the compare. A mismatch or an unplugged device
            // goes Idle without an acknowledge and ignores the bus until the next start.
            if ((shift & 0xFE) != slave->address() || !slave->present()) {
                phase = Phase::Idle;
                return;
            }
            reading = (shift & 1) != 0;
            toReceive = reading ? slave->bytesAfterReadAddress() : 0;
            slave->addressed(reading);
            phase = Phase::AddressAck;
            // The acknowledge is driven from this falling edge to the one after the ninth clock.
            pullsSda = true;
            return;
        case Phase::Receive:
            if (bits < 8)
                return;
            // The slave's write result is the acknowledge: false leaves the line released, and the
            // next fall ends the transaction.
            pullsSda = slave->write(shift);
            phase = Phase::ReceiveAck;
            return;
        case Phase::AddressAck:
        // At the falling edge after the acknowledge bit: a refusal ends the transaction; a read
        // with nothing left to take loads the first byte and drives its top bit at once; otherwise
        // another byte is taken. With bytesAfterReadAddress 1, the address is followed by one
        // received byte (toReceive reaching 0), and its acknowledge switches to sending.
        case Phase::ReceiveAck: {
            const bool ackedByUs = pullsSda;
            pullsSda = false;
            bits = 0;
            shift = 0;
            if (!ackedByUs) {
                phase = Phase::Idle;
            } else if (reading && toReceive == 0) {
                phase = Phase::Send;
                sending = slave->read();
                sendBit();
            } else {
                if (reading)
                    toReceive--;
                phase = Phase::Receive;
            }
            return;
        }
        // The falling edge ends a bit; after the eighth the line is released for the master's
        // acknowledge.
        case Phase::Send:
            bits++;
            if (bits < 8) {
                sendBit();
            } else {
                pullsSda = false;
                phase = Phase::SendAck;
            }
            return;
        // An acknowledge from the master fetches the next byte; a not-acknowledge ends the read
        // with the line released for a stop.
        case Phase::SendAck:
            bits = 0;
            if (acked) {
                phase = Phase::Send;
                sending = slave->read();
                sendBit();
            } else {
                phase = Phase::Idle;
            }
            return;
        case Phase::Idle:
            return;
        }
    }
};

// Each expander becomes an agent on port 1. Its pins function reads lines_ at call time: a latch
// bit of 1 reads 0 while that port line is low from another driver, so latch 0xFF at 0x74 with a
// slave holding port 2's data low reads 0xFD.
MgaI2cBus::MgaI2cBus(Machine &m, bool secondWiring) : machine_(m), second_(secondWiring) {
    for (const ExpanderWiring &w : kExpanders) {
        const int port = w.port, clockBit = w.clockBit, dataBit = w.dataBit;
        auto pins = [this, port, clockBit, dataBit](uint8_t latch) {
            uint8_t v = latch;
            if (((latch >> clockBit) & 1) != 0 && !lines_[size_t(port)].scl)
                v = uint8_t(v & ~(1u << clockBit));
            if (((latch >> dataBit) & 1) != 0 && !lines_[size_t(port)].sda)
                v = uint8_t(v & ~(1u << dataBit));
            return v;
        };
        agents_.push_back(std::make_unique<Agent>(1, std::make_unique<Expander>(w.address, pins)));
    }
}

MgaI2cBus::~MgaI2cBus() = default;

// Agents keep the order they are added in; ddcPointer reports the first DDC memory.
void MgaI2cBus::addDdcMemory(int port, std::vector<uint8_t> bytes) {
    agents_.push_back(std::make_unique<Agent>(port, std::make_unique<DdcMemory>(std::move(bytes))));
}

void MgaI2cBus::addSlave(int port, std::unique_ptr<I2cSlave> slave) {
    agents_.push_back(std::make_unique<Agent>(port, std::move(slave)));
}

// Only the acknowledge changes and the lines are not settled again; an address with no expander
// changes nothing.
void MgaI2cBus::setExpanderPresent(uint8_t address, bool present) {
    for (auto &a : agents_)
        if (auto *e = dynamic_cast<Expander *>(a->slave.get()); e && e->address() == address)
            e->plugged = present;
}

// Replaces any earlier watcher; with no expander at the address the watcher is dropped.
void MgaI2cBus::watchExpander(uint8_t address, std::function<void(uint8_t)> watcher) {
    for (auto &a : agents_)
        if (auto *e = dynamic_cast<Expander *>(a->slave.get()); e && e->address() == address)
            e->watcher = std::move(watcher);
}

// One fixture at a time. Settling feeds its effect to the slaves as edges, so a data line held low
// while the clock is high reaches them as a start.
void MgaI2cBus::setFixture(Fixture f, int port) {
    fixture_ = f;
    fixturePort_ = port;
    settle();
}

// Fills whole 128-byte blocks: bytes 0 to 126 come from the pattern (the first block's opening
// eight from the header) and byte 127 takes the negated sum. For block 0, byte 8 is (8*37+11) mod
// 256 = 0x33.
std::vector<uint8_t> MgaI2cBus::ddcImage(int bytes) {
    std::vector<uint8_t> v(size_t(bytes), 0);
    for (size_t block = 0; block < v.size(); block += 128) {
        uint8_t sum = 0;
        for (size_t i = 0; i < 127; i++) {
            uint8_t b = uint8_t((i + block) * 37 + 11);
            if (block == 0 && i < 8)
                b = (i == 0 || i == 7) ? 0x00 : 0xFF;
            v[block + i] = b;
            sum = uint8_t(sum + b);
        }
        v[block + 127] = uint8_t(-sum);
    }
    return v;
}

// Open drain: a pin pulls only as an output (direction bit 1) with its data bit 0. Direction 0x08
// with data 0x00 pulls pin 3, port 0's clock.
bool MgaI2cBus::pinDrivesLow(int pin) const {
    return ((direction_ >> pin) & 1) != 0 && ((data_ >> pin) & 1) == 0;
}

// In the second wiring port 5 has no master, and port 0's clock is also pulled through pin 2.
// Ports without a DAC pin take the expander latch bit wired to them, a 0 pulling.
bool MgaI2cBus::masterPullsScl(int port) const {
    if (const int pin = kPinClock[port]; pin >= 0) {
        if (second_ && port == 5)
            return false;
        return pinDrivesLow(pin) || (second_ && port == 0 && pinDrivesLow(kSecondClockPin));
    }
    for (const ExpanderWiring &w : kExpanders)
        if (w.port == port)
            return ((expanderLatch(w.address) >> w.clockBit) & 1) == 0;
    return false;
}

bool MgaI2cBus::masterPullsSda(int port) const {
    if (const int pin = kPinData[port]; pin >= 0) {
        if (second_ && port == 5)
            return false;
        return pinDrivesLow(pin) || (second_ && port == 0 && pinDrivesLow(kSecondDataPin));
    }
    for (const ExpanderWiring &w : kExpanders)
        if (w.port == port)
            return ((expanderLatch(w.address) >> w.dataBit) & 1) == 0;
    return false;
}

// Lines are wired-AND: a fixture on the port first, then the master. Slaves never stretch the
// clock, so only the data line also asks the agents.
bool MgaI2cBus::level(int port, bool clock) const {
    if (fixture_ != Fixture::None && fixturePort_ == port &&
        (clock ? fixture_ == Fixture::ClockLow : fixture_ == Fixture::BusBusy))
        return false;
    if (clock)
        return !masterPullsScl(port);
    if (masterPullsSda(port))
        return false;
    for (const auto &a : agents_)
        if (a->port == port && a->pullsSda)
            return false;
    return true;
}

// Agents are matched by address first, so another slave type at an expander's address is passed
// over; 0 when no expander matches.
uint8_t MgaI2cBus::expanderLatch(uint8_t address) const {
    for (const auto &a : agents_)
        if (a->slave->address() == address)
            if (auto *e = dynamic_cast<const Expander *>(a->slave.get()))
                return e->latch;
    return 0;
}

uint8_t MgaI2cBus::ddcPointer() const {
    for (const auto &a : agents_)
        if (auto *d = dynamic_cast<const DdcMemory *>(a->slave.get()))
            return d->pointer();
    return 0;
}

// Settling after storing lets slaves see every edge the new pins cause.
void MgaI2cBus::setDacPins(uint8_t direction, uint8_t data) {
    direction_ = direction;
    data_ = data;
    settle();
}

// Works from the register values given, not the stored ones. A pin with no port line reads its own
// drive, high unless it is an output at 0; a pin found as a line reads that line's level, e.g. pin
// 2 as port 5's clock in the first wiring.
uint8_t MgaI2cBus::readDacPins(uint8_t direction, uint8_t data) const {
    uint8_t v = 0;
    for (int pin = 0; pin < kPins; pin++) {
        const bool driven = ((direction >> pin) & 1) != 0;
        bool high = !driven || ((data >> pin) & 1) != 0;
        // Which port line the pin senses.
        int port = -1;
        bool clock = false;
        for (int p = 0; p < kPorts && port < 0; p++) {
            if (kPinClock[p] == pin) {
                port = p;
                clock = true;
            } else if (kPinData[p] == pin) {
                port = p;
            }
        }
        // Second wiring: pins 3 and 1 read back only their own drive, while pins 2 and 0 read port
        // 0. clock keeps what the table search found, true for pin 2 and false for pin 0, so they
        // read port 0's clock and data.
        if (second_) {
            if (pin == 3 || pin == 1)
                port = -1; // output only
            else if (pin == kSecondClockPin || pin == kSecondDataPin)
                port = 0;
        }
        if (port >= 0)
            high = level(port, clock);
        if (high)
            v = uint8_t(v | 1u << pin);
    }
    return v;
}

// Slaves react to edges by pulling data, and expander writes move ports 2 to 4, so levels are
// recomputed until a round changes nothing, at most 64 rounds. The fall after an eighth address
// bit makes the agent acknowledge; the next round sees data drop with the clock low. A nested call
// returns at once; the running loop picks up what it changed.
void MgaI2cBus::settle() {
    if (settling_)
        return;
    settling_ = true;
    for (int round = 0; round < 64; round++) {
        bool changed = false;
        for (int p = 0; p < kPorts; p++) {
            const bool c = level(p, true), d = level(p, false);
            if (c != lines_[size_t(p)].scl || d != lines_[size_t(p)].sda) {
                changed = true;
                edge(p, c, d);
            }
        }
        if (!changed)
            break;
    }
    settling_ = false;
}

// The new levels are stored before slaves react, so level and the expander pins see them during
// the callbacks.
void MgaI2cBus::edge(int port, bool scl, bool sda) {
    Lines &l = lines_[size_t(port)];
    const bool clockChanged = scl != l.scl, dataChanged = sda != l.sda;
    const bool clockWasHigh = l.scl;
    l.scl = scl;
    l.sda = sda;
    // The one-step check applies only to ports with a slave.
    bool slaves = false;
    for (const auto &a : agents_)
        slaves = slaves || a->port == port;
    if (clockChanged && dataChanged && slaves)
        machine_.fail("mga I2C port " + std::to_string(port) +
                      ": clock and data changed in one step");
    // A data change with the clock steady high is a start (falling) or a stop (rising). It reaches
    // every agent on the port even after a failure and is never taken as a bit.
    if (dataChanged && !clockChanged && clockWasHigh) {
        bool mid = false;
        for (const auto &a : agents_)
            if (a->port == port && a->midByte())
                mid = true;
        if (mid)
            machine_.fail("mga I2C port " + std::to_string(port) + ": data changed mid-bit (a " +
                          (sda ? "stop" : "start") + " inside a byte)");
        for (const auto &a : agents_)
            if (a->port == port) {
                if (sda)
                    a->stop();
                else
                    a->start();
            }
        (sda ? l.stops : l.starts)++;
        return;
    }
    // A data change with the clock low is the next bit being set up; slaves ignore it.
    if (!clockChanged)
        return;
    for (const auto &a : agents_) {
        if (a->port != port)
            continue;
        if (scl) {
            // Checked before sampling: a master pulling data low while a slave sends would turn
            // the slave's 1 into a 0.
            if (a->sends() && masterPullsSda(port))
                machine_.fail("mga I2C port " + std::to_string(port) + ": the master holds the " +
                              "data line low during a bit slave " + hex(a->slave->address()) +
                              " sends (a read of a line never released)");
            a->rise(sda);
        } else {
            a->fall();
        }
    }
}

} // namespace sim
