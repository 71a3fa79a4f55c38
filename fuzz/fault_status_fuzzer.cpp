// Fuzzes UpdateFaultStatus: a fault definition and its manager, set up here,
// go through a sample sequence with modes and thresholds that may change
// between samples. After every sample the flags, both counter fields, the
// manager's slots and everything the update must not touch are compared with
// a reference model written from the machine's transition table.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "support/fault_status.h"
#include "support/faults.h"

namespace {

using kestovar::fuzz::Fail;
using kestovar::fuzz::Format;
using kestovar::fuzz::FuzzInput;

// The machine's state as the table speaks of it: three flags and the two
// 8-bit counters.
struct State {
    bool suspected;
    bool active;
    bool occurred;
    unsigned present;  // 0 to 255
    unsigned window;   // 0 to 255
};

// Which slots an update writes.
struct Posted {
    bool suspectedCleared = false;
    bool activeSet = false;
    bool activeCleared = false;
    bool occurredSet = false;
};

unsigned Wrap8(unsigned v) { return v % 256u; }

// a - b in unsigned 32-bit arithmetic, as a number from 0 to 2^32 - 1.
std::uint64_t Minus32(std::uint64_t a, std::uint64_t b) { return (a + (std::uint64_t{1} << 32) - b) % (std::uint64_t{1} << 32); }

// One sample by the transition table. m is the low byte of the mode.
State Reference(const State &from, unsigned m, std::uint32_t tp, std::uint32_t tw, Posted *posted) {
    State to = from;
    const bool latching = m == 2 || m == 4;
    if (m == 0) {
        // any state, m = 0: everything cleared
        to = State{false, false, false, 0, 0};
    } else if (from.active) {
        if (latching || tp == 0 || (from.suspected && tw > 0)) {
            // stays active, counters cleared
            to.present = 0;
            to.window = 0;
        } else {
            // tp > 0 and not latching: a clean sample counts, a suspected one with tw = 0 clears at once
            const unsigned w = from.suspected ? 0 : Wrap8(from.window + 1);
            if (w >= tw) {
                to.active = false;
                to.occurred = true;
                to.present = 0;
                to.window = 0;
            } else {
                to.present = 0;
                to.window = w;
            }
        }
    } else {
        unsigned p = Wrap8(from.present + (from.suspected ? 1u : 0u));
        unsigned w = p != 0 ? Wrap8(from.window + 1) : from.window;
        if (Minus32(tp, p) > Minus32(tw, w)) {  // the window can no longer reach tp
            p = 0;
            w = 0;
        }
        if (p >= tp) {
            to.active = true;
            to.present = 0;
            to.window = 0;
        } else if (w >= tw) {
            to.present = 0;
            to.window = 0;
        } else {
            to.present = p;
            to.window = w;
        }
    }
    posted->suspectedCleared = from.suspected && !to.suspected;
    posted->activeSet = !from.active && to.active;
    posted->activeCleared = from.active && !to.active;
    posted->occurredSet = !from.occurred && to.occurred;
    return to;
}

std::int32_t DecodeMode(FuzzInput &in) {
    const std::int32_t modes[] = {0, 1, 2, 3, 4, 5, 6, 255, 256, 257, 258, 260, -1, -254, -256, 0x7FFFFF02};
    const std::uint8_t choice = in.Byte();
    return choice < 16 * 15 ? modes[choice % 16] : in.I32();
}

std::uint32_t DecodeThreshold(FuzzInput &in) {
    const std::uint32_t thresholds[] = {0, 1, 2, 3, 4, 5, 8, 10, 100, 254, 255, 256, 257, 300, 0x7FFFFFFF, 0xFFFFFFFF};
    const std::uint8_t choice = in.Byte();
    return choice < 16 * 15 ? thresholds[choice % 16] : in.U32();
}

// A fake definition for the manager's slots to hold before each sample, so
// that a write of the real one is always seen.
FaultDefinition sentinel;

struct Machine {
    FaultManager manager{};
    FaultDefinition definition{};
    FaultDefinition other{};  // the manager's first, never touched
};

State StateOf(const FaultDefinition &d) {
    return State{d.suspected != 0, d.active != 0, d.occurred != 0, d.presentCount & 0xFFu, d.windowCount & 0xFFu};
}

std::string Describe(const State &s) {
    return Format("suspected %d active %d occurred %d present %u window %u", s.suspected, s.active, s.occurred,
                  s.present, s.window);
}

void CheckSample(Machine &m, bool withManager, std::size_t sample) {
    FaultDefinition &d = m.definition;
    const State from = StateOf(d);
    const unsigned mode = static_cast<std::uint32_t>(d.mode) & 0xFFu;
    Posted posted;
    const State expected = Reference(from, mode, d.presentThreshold, d.windowThreshold, &posted);

    FaultManager managerBefore = m.manager;
    if (withManager) {
        managerBefore.lastSuspectedSet = &sentinel;
        managerBefore.lastSuspectedCleared = &sentinel;
        managerBefore.lastActiveSet = &sentinel;
        managerBefore.lastActiveCleared = &sentinel;
        managerBefore.lastOccurredSet = &sentinel;
        m.manager = managerBefore;
    }
    FaultDefinition before;
    std::memcpy(&before, &d, sizeof before);

    UpdateFaultStatus(&d);

    const State got = StateOf(d);
    // Formatted only when a check fails.
    auto where = [&] {
        return Format("sample %zu, mode %d (low byte %u), thresholds %u/%u, from %s", sample, before.mode, mode,
                      before.presentThreshold, before.windowThreshold, Describe(from).c_str());
    };
    if (got.suspected != expected.suspected || got.active != expected.active || got.occurred != expected.occurred ||
        got.present != expected.present || got.window != expected.window) {
        Fail(where() + ": got " + Describe(got) + ", expected " + Describe(expected));
    }
    // Flags are stored as 0 or 1; an unchanged flag keeps its byte.
    if (d.suspected > 1 || d.active > 1 || d.occurred > 1) Fail(where() + ": a flag byte is neither 0 nor 1");
    // Counting touches only the low byte of each counter field.
    if ((d.presentCount & 0xFFFFFF00u) != (before.presentCount & 0xFFFFFF00u) ||
        (d.windowCount & 0xFFFFFF00u) != (before.windowCount & 0xFFFFFF00u)) {
        Fail(where() + Format(": counter fields 0x%08x/0x%08x, were 0x%08x/0x%08x", d.presentCount, d.windowCount,
                            before.presentCount, before.windowCount));
    }

    // Nothing else in the definition changes.
    FaultDefinition rest;
    std::memcpy(&rest, &d, sizeof rest);
    rest.suspected = before.suspected;
    rest.active = before.active;
    rest.occurred = before.occurred;
    rest.presentCount = before.presentCount;
    rest.windowCount = before.windowCount;
    if (std::memcmp(&rest, &before, sizeof rest) != 0) Fail(where() + ": a field the update must not touch changed");

    if (!withManager) return;
    FaultManager wanted = managerBefore;
    if (posted.suspectedCleared) wanted.lastSuspectedCleared = &d;
    if (posted.activeSet) wanted.lastActiveSet = &d;
    if (posted.activeCleared) wanted.lastActiveCleared = &d;
    if (posted.occurredSet) wanted.lastOccurredSet = &d;
    const FaultManager &manager = m.manager;
    auto slot = [&](const FaultDefinition *value, const FaultDefinition *expect, const char *name) {
        if (value != expect) {
            Fail(where() + Format(": slot %s %s, expected %s", name, value == &d ? "holds the definition" : "untouched",
                                expect == &d ? "the definition" : "untouched"));
        }
    };
    slot(manager.lastSuspectedSet, wanted.lastSuspectedSet, "lastSuspectedSet");
    slot(manager.lastSuspectedCleared, wanted.lastSuspectedCleared, "lastSuspectedCleared");
    slot(manager.lastActiveSet, wanted.lastActiveSet, "lastActiveSet");
    slot(manager.lastActiveCleared, wanted.lastActiveCleared, "lastActiveCleared");
    slot(manager.lastOccurredSet, wanted.lastOccurredSet, "lastOccurredSet");
    if (manager.first != wanted.first || manager.count != wanted.count) Fail(where() + ": the manager's list changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzInput in(data, size);
    Machine m;
    std::memset(&m.definition, 0, sizeof m.definition);
    const std::uint8_t setup = in.Byte();
    const bool withManager = (setup & 0x7u) != 0;  // a definition made without a manager posts nowhere
    FaultDefinition &d = m.definition;
    d.mode = DecodeMode(in);
    d.presentThreshold = DecodeThreshold(in);
    d.windowThreshold = DecodeThreshold(in);
    d.auxValue = in.I32();
    d.manager = withManager ? &m.manager : nullptr;
    m.manager.first = &m.other;
    m.manager.count = 1;
    if ((setup & 0x8u) != 0) {
        // A state reached earlier: any flags and counters, an active fault counting no present samples.
        d.suspected = in.Bit();
        d.active = in.Bit();
        d.occurred = in.Bit();
        d.presentCount = d.active ? 0 : in.Byte();
        d.windowCount = in.Byte();
    }
    if ((setup & 0x10u) != 0) {
        // Bits above the counters' low bytes, which counting must leave alone.
        d.presentCount |= in.U32() & 0xFFFFFF00u;
        d.windowCount |= in.U32() & 0xFFFFFF00u;
    }

    std::size_t sample = 0;
    while (!in.exhausted() && sample < 4096) {
        const std::uint8_t step = in.Byte();
        switch ((step >> 1) & 0x7u) {
        case 7: d.mode = DecodeMode(in); break;
        case 6: d.presentThreshold = DecodeThreshold(in); break;
        case 5: d.windowThreshold = DecodeThreshold(in); break;
        default: break;
        }
        const unsigned repeat = 1u + ((step >> 4) & 0xFu) * 17u;  // up to 256: long runs wrap the counters
        for (unsigned r = 0; r < repeat && sample < 4096; ++r, ++sample) {
            d.suspected = (step & 1u) != 0 ? 1 : 0;
            CheckSample(m, withManager, sample);
        }
    }
    return 0;
}
