// The model an allocation-failure scenario runs on, and what the sweep reads
// from it: the report of the host call, a snapshot of the registry and of the
// records hung on it (without addresses, so that runs compare as text), the
// consistency checks, and the release of everything a run left, so that a
// leak shows in the runtime's live counts.
#ifndef KESTOVAR_TESTS_SWEEP_WORLD_H
#define KESTOVAR_TESTS_SWEEP_WORLD_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/block_record.h"
#include "platform/runtime.h"
#include "sim/model.h"
#include "support/faults.h"

namespace kestovar::sweep {

// The injected failure: the k-th allocation made inside host calls.
struct Fault {
    std::uint64_t k;
    platform::FailureMode mode;
};

// What the one host call of a run gave.
struct CallReport {
    std::string results;  // what the operations returned, one line each
    std::string error;    // the root's errorStatus after the call; empty for none
    std::string printed;  // command-window text, registry dumps shortened to "[dump N]"
    std::string ended;    // the text that ended the call; empty when it returned
};

class World {
public:
    World();
    ~World();
    World(const World &) = delete;
    World &operator=(const World &) = delete;

    // The unit model: its root and blocks A and B ("model/A", "model/B").
    BlockRecord &root() { return root_; }
    BlockRecord &A() { return a_; }
    BlockRecord &B() { return b_; }

    // The simulated host's model "m", made on first use, for plug-in scenarios.
    sim::Model &host();
    sim::Block &AddPluginBlock(const std::string &name, std::shared_ptr<sim::Plugin> plugin, mxArray *parameter);

    // Runs `body` as one call into a plug-in of the model whose root is
    // `model`: errorStatus cleared, the armed fault counting only
    // allocations made inside the call. Gives the call's report.
    CallReport Call(BlockRecord &model, const std::function<void(platform::CallBoundary &)> &body);
    CallReport Call(const std::function<void()> &body);

    // Appends a line to the results of the call under way.
    void Log(const std::string &line);
    void Log(const std::string &what, long long value);
    void Log(const std::string &what, const void *record);
    // A fault definition handed to the caller: the release frees it when
    // nothing else holds it.
    void Returned(const FaultDefinition *definition) { returned_.push_back(definition); }

    // Arms a fault for the calls to come; whether one was met since.
    void Arm(Fault fault);
    void Disarm() { pending_.reset(); }
    bool FaultMet() const { return met_; }
    // Allocations made inside host calls so far.
    std::uint64_t CallAllocations() const { return callAllocations_; }

    // The registry of each model and the records hung on it, newest entry first.
    std::string Snapshot();
    // Records a failure for every inconsistency: root, Count, entries and
    // their Data, the records they lead to, the blocks' userData.
    void ExpectConsistent(const std::string &where);
    // Releases everything through the library's own operations, then what
    // only the caller held (records handed back, an empty root).
    void ReleaseEverything();

private:
    struct Model;
    Model UnitModel();
    Model HostModel();
    std::vector<Model> Models();

    BlockRecord root_{};
    BlockRecord a_{};
    BlockRecord b_{};
    HostInfo hostInfo_{};
    std::unique_ptr<sim::Model> host_;
    std::vector<const FaultDefinition *> returned_;
    CallReport *current_ = nullptr;

    std::optional<Fault> pending_;
    bool met_ = false;
    std::uint64_t callAllocations_ = 0;
};

}  // namespace kestovar::sweep

#endif
