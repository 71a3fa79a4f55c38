// A model as the unit tests of the support library need it: a root record and
// block records with paths, all sharing the root, and a way to run library
// operations one host call at a time, as the host does. What a call leaves in
// the root's errorStatus and in the transcript is copied before the call's
// memory is released.
#ifndef KESTOVAR_TESTS_UNIT_MODEL_H
#define KESTOVAR_TESTS_UNIT_MODEL_H

#include <cstdio>
#include <deque>
#include <optional>
#include <string>

#include "host/block_record.h"
#include "platform/runtime.h"
#include "support/registry.h"

namespace kestovar::test {

// What one call left behind.
struct CallReport {
    std::optional<std::string> error;  // the root's errorStatus, when a message was set
    std::string printed;               // mexPrintf and warnings
    std::optional<std::string> ended;  // the text of mexErrMsgTxt, when the call ended through it
    // What the call had allocated, just before it ended, that was neither
    // given back nor made persistent: the end of the call releases it.
    platform::MemoryFigures leftToTheCall;

    // Whether the call left nothing of its own to the end of the call but
    // message buffers (which the library hands out for the call's length).
    bool LeftOnlyMessageBuffers() const {
        return leftToTheCall.arrays == 0 && leftToTheCall.bytes == leftToTheCall.blocks * sizeof(ErrorMessageBuffer);
    }
};

class UnitModel {
public:
    explicit UnitModel(std::string name = "model") : name_(std::move(name)) {
        root_.path = name_.c_str();
        root_.fileName = "";
        root_.root = &root_;
        root_.hostInfo = &hostInfo_;
    }

    BlockRecord &root() { return root_; }

    // A new block record of this model, with the path "<model>/<name>".
    BlockRecord &AddBlock(const std::string &name) {
        paths_.push_back(name_ + "/" + name);
        blocks_.emplace_back();
        BlockRecord &block = blocks_.back();
        block.path = paths_.back().c_str();
        block.fileName = "test_block";
        block.root = &root_;
        block.hostInfo = &hostInfo_;
        return block;
    }

    // Runs `operation` as one call into a plug-in. The root's errorStatus is
    // cleared first, as the host does before each method.
    template <typename Operation>
    CallReport Call(Operation operation) {
        CallReport report;
        root_.errorStatus = nullptr;
        platform::TakeTranscript();
        {
            platform::CallBoundary call;
            try {
                operation();
            } catch (const platform::MexError &error) {
                report.ended = error.what();
            }
            if (root_.errorStatus != nullptr) report.error = std::string(root_.errorStatus);
            root_.errorStatus = nullptr;
            const platform::CallMemoryRecord memory = call.Memory();
            report.leftToTheCall.blocks = memory.allocated.blocks - memory.madePersistent.blocks - memory.freed.blocks;
            report.leftToTheCall.bytes = memory.allocated.bytes - memory.madePersistent.bytes - memory.freed.bytes;
            report.leftToTheCall.arrays = memory.allocated.arrays - memory.madePersistent.arrays - memory.freed.arrays;
        }
        report.printed = platform::TakeTranscript();
        platform::TakeWarnings();
        return report;
    }

private:
    std::string name_;
    BlockRecord root_{};
    HostInfo hostInfo_{};
    std::deque<BlockRecord> blocks_;
    std::deque<std::string> paths_;
};

// A damaged registry of two linked entries of one kind ("shown", then
// "hidden") whose Count says 1: a walk that reaches the second entry reports
// the list as corrupted. Put `root` into a model's userData, and take it out
// again before the model ends.
struct DamagedRegistry {
    DataReference entries[2] = {};
    DataReferenceRoot root = {};

    explicit DamagedRegistry(const char *kind) {
        for (DataReference &entry : entries) std::snprintf(entry.Type, sizeof entry.Type, "%s", kind);
        std::snprintf(entries[0].Name, sizeof entries[0].Name, "%s", "shown");
        std::snprintf(entries[1].Name, sizeof entries[1].Name, "%s", "hidden");
        entries[0].next = &entries[1];
        root.MagicNumber = kRegistryMagicNumber;
        root.head = &entries[0];
        root.Count = 1;
    }
    DamagedRegistry(const DamagedRegistry &) = delete;
    DamagedRegistry &operator=(const DamagedRegistry &) = delete;
};

}  // namespace kestovar::test

#endif
