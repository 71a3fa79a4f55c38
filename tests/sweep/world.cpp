// The sweep's model, its snapshot, its consistency checks and its release.
#include "tests/sweep/world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <sstream>

#include "support/data_ref.h"
#include "support/io_definition.h"
#include "support/names.h"
#include "support/registry.h"
#include "support/struct_list.h"
#include "support/target_definition.h"

namespace kestovar::sweep {

namespace {

using platform::IsLiveArray;
using platform::IsLiveBlock;
using platform::IsPersistentBlock;

// Tests for null before asking about liveness, so a missing link and a released one give the same
// answer. A live block that would not outlast the current call also fails, since these records
// must persist between calls.
bool Held(const void *record) { return record != nullptr && IsLiveBlock(record) && IsPersistentBlock(record); }

// A fixed text area as text, or a mark when it has no terminator.
std::string Area(const char *area, std::size_t size) {
    // The search stops at size, so a full area without a terminator is never read past its end.
    // The string is built only once a terminator is known to lie inside; an area that starts with
    // one gives an empty text.
    const void *end = std::memchr(area, '\0', size);
    return end == nullptr ? std::string("<unterminated>") : std::string(area);
}

// The registry dumps of a transcript, each shortened to "[dump N]" (N the
// Count it showed), "[dump none]" or "[dump bad]".
std::string ShortenDumps(const std::string &text) {
    // The lazy group ends at the nearest end line, so two dumps in one transcript stay two
    // matches. The class [\s\S] is needed because a dot does not match a newline in this grammar.
    static const std::regex dump("===> Start Debugging DataReferences\n([\\s\\S]*?)<=== End Debugging DataReferences\n");
    static const std::regex count("Count: ([0-9]+)");
    std::string out;
    auto begin = text.cbegin();
    std::smatch match;
    // Each round copies the text before a dump, adds the short mark and resumes after the end
    // line. The end line's newline belongs to the match, so "a\n", a dump with "Count: 3" and "b"
    // become "a\n[dump 3]b". Without a dump the text comes back unchanged.
    while (std::regex_search(begin, text.cend(), match, dump)) {
        out.append(begin, match[0].first);
        const std::string body = match[1].str();
        std::smatch counted;
        if (body.find("No DataReferenceRoot exists") != std::string::npos) {
            out += "[dump none]";
        } else if (std::regex_search(body, counted, count)) {
            out += "[dump " + counted[1].str() + "]";
        } else {
            out += "[dump bad]";
        }
        begin = match[0].second;
    }
    out.append(begin, text.cend());
    return out;
}

// The model's root record keeps the registry in its untyped userData. The cast checks nothing, so
// a caller must test for null, liveness and MagicNumber before it relies on the fields.
const DataReferenceRoot *RootOf(const BlockRecord *model) {
    return static_cast<const DataReferenceRoot *>(model->userData);
}

// The entries reachable from head, at most Count + 1 (so that a longer list
// shows) and only while they are live.
std::vector<const DataReference *> Entries(const BlockRecord *model) {
    // With Count = 2 and five linked entries this returns three, enough to show the mismatch, and
    // a list that loops back on itself also ends. A missing, released or wrongly marked root gives
    // an empty result.
    std::vector<const DataReference *> entries;
    const DataReferenceRoot *root = RootOf(model);
    if (root == nullptr || !IsLiveBlock(root) || root->MagicNumber != kRegistryMagicNumber) return entries;
    for (const DataReference *e = root->head; e != nullptr && entries.size() <= root->Count; e = e->next) {
        entries.push_back(e);
        // The released entry is already in the result, so callers can report it, but its next is
        // not followed. Callers therefore test each entry for liveness before they read it.
        if (!IsLiveBlock(e)) break;
    }
    return entries;
}

std::string TypeOf(const DataReference *e) { return Area(e->Type, sizeof e->Type); }
std::string NameOf(const DataReference *e) { return Area(e->Name, sizeof e->Name); }

std::string ArrayText(const mxArray *value) {
    if (value == nullptr) return "none";
    if (!IsLiveArray(value)) return "RELEASED";
    std::ostringstream out;
    out << mxGetClassName(value) << ' ' << mxGetM(value) << 'x' << mxGetN(value);
    // In a sparse array the column index has one element more than there are columns, and that
    // last element is the total number of stored nonzeros.
    if (mxIsSparse(value)) out << " sparse nnz=" << mxGetJc(value)[mxGetN(value)];
    return out.str();
}

}  // namespace

// One model's root and the block records that registry Data may name.
struct World::Model {
    std::string prefix;  // put before each snapshot line: "" or "host "
    BlockRecord *root;
    std::vector<BlockRecord *> blocks;     // every record of the model, root included
    // The root is left out of this list because its userData holds the registry, not a path text.
    std::vector<BlockRecord *> userBlocks; // blocks whose userData may hold a fault action's path
    // These pointers may outlive their definitions, so FindOrphans tests each for liveness before
    // it follows one.
    std::vector<const FaultDefinition *> returned;  // definitions handed to a caller in this model

    // Compares addresses and never reads through data, so a null or stale pointer is simply
    // reported as unknown.
    std::string PathOf(const void *data) const {
        for (const BlockRecord *b : blocks) {
            if (b == data) return b->path;
        }
        return "UNKNOWN BLOCK";
    }
    bool IsBlock(const void *data) const {
        for (const BlockRecord *b : blocks) {
            if (b == data) return true;
        }
        return false;
    }
    // Compares by text, because fault records hold their own copy of a path rather than a pointer
    // to the block's path.
    bool IsBlockPath(const char *text) const {
        for (const BlockRecord *b : blocks) {
            if (std::strcmp(b->path, text) == 0) return true;
        }
        return false;
    }

    // Data of the registered entries of one type.
    std::vector<const void *> Registered(const std::string &type) const {
        // Keeps the order of the registry list. The pointers are returned as stored, so a null or
        // released Data can be among them and the caller has to test before reading.
        std::vector<const void *> data;
        for (const DataReference *e : Entries(root)) {
            if (IsLiveBlock(e) && TypeOf(e) == type) data.push_back(e->Data);
        }
        return data;
    }
    // The reverse lookup, from a record's address to the name it is registered under. An empty
    // result tells the caller that no live entry of that type holds the address.
    std::string RegisteredName(const std::string &type, const void *data) const {
        for (const DataReference *e : Entries(root)) {
            if (IsLiveBlock(e) && TypeOf(e) == type && e->Data == data) return NameOf(e);
        }
        return "";
    }
};

namespace {

bool Contains(const std::vector<const void *> &list, const void *item) {
    for (const void *x : list) {
        if (x == item) return true;
    }
    return false;
}

// The definitions of a manager's list, newest first, while they are live.
std::vector<const FaultDefinition *> ListOf(const FaultManager *manager) {
    // A null, released or non-persistent manager gives an empty list. The limit of 1000 ends the
    // walk of a circular list, and a released definition is kept as the last element so that
    // callers can report it.
    std::vector<const FaultDefinition *> list;
    if (!Held(manager)) return list;
    for (const FaultDefinition *d = manager->first; d != nullptr && list.size() < 1000; d = d->next) {
        list.push_back(d);
        if (!IsLiveBlock(d)) break;
    }
    return list;
}

// Fault records that something reaches but the registry does not hold: a
// manager that a definition or a caller still links to, a definition in a
// list or in a caller's hands.
struct Orphans {
    std::vector<const FaultManager *> managers;
    std::vector<const FaultDefinition *> definitions;
};

// Works through a growing list of candidates, following links from definition to manager and from
// manager to its definitions. If the registry holds only D1, whose unregistered manager M lists D1
// and D2, the result is M and D2. The parameters are the registered records, which count as seen
// from the start and so never become orphans.
Orphans FindOrphans(const std::vector<const void *> &managers, const std::vector<const void *> &definitions,
                    const std::vector<const FaultDefinition *> &returned) {
    Orphans orphans;
    std::vector<const void *> seenManagers(managers);
    std::vector<const void *> seenDefinitions(definitions);
    std::vector<const FaultDefinition *> candidates;
    // Registered definitions are candidates too, although they cannot be orphans themselves: their
    // manager link may lead to a manager that the registry has lost.
    for (const void *d : definitions) candidates.push_back(static_cast<const FaultDefinition *>(d));
    for (const FaultDefinition *d : returned) {
        if (IsLiveBlock(d)) candidates.push_back(d);
    }
    for (const void *m : managers) {
        for (const FaultDefinition *d : ListOf(static_cast<const FaultManager *>(m))) candidates.push_back(d);
    }
    // The loop goes by index because its body appends to candidates, which can move the elements
    // and would invalidate iterators. It ends because each manager's list is appended at most once
    // here, when that manager is first seen.
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const FaultDefinition *d = candidates[i];
        // Released candidates are dropped here, so the orphans returned are live at this moment,
        // though not necessarily persistent.
        if (!IsLiveBlock(d)) continue;
        if (!Contains(seenDefinitions, d)) {
            seenDefinitions.push_back(d);
            orphans.definitions.push_back(d);
        }
        const FaultManager *m = d->manager;
        if (m != nullptr && IsLiveBlock(m) && !Contains(seenManagers, m)) {
            seenManagers.push_back(m);
            orphans.managers.push_back(m);
            for (const FaultDefinition *listed : ListOf(m)) candidates.push_back(listed);
        }
    }
    return orphans;
}

// Shows the stored count beside the names actually reached, so a difference between the two is
// visible. The names follow the list order, newest first.
std::string ManagerText(const FaultManager *m) {
    if (!IsLiveBlock(m)) return "RELEASED";
    std::string text = "count=" + std::to_string(m->count) + " list=";
    bool first = true;
    for (const FaultDefinition *d : ListOf(m)) {
        text += first ? "" : ",";
        text += IsLiveBlock(d) && IsLiveBlock(d->name) ? d->name : "RELEASED";
        first = false;
    }
    return text;
}

// The managers argument holds the registered managers. The link is only compared with them by
// address, so a manager that is already released is described without being read.
std::string DefinitionText(const FaultDefinition *d, const std::vector<const void *> &managers) {
    if (!IsLiveBlock(d)) return "RELEASED";
    std::ostringstream out;
    out << (IsLiveBlock(d->blockPath) ? d->blockPath : "RELEASED") << " mode=" << d->mode
        << " thresholds=" << d->presentThreshold << ',' << d->windowThreshold << " aux=" << d->auxValue << " texts=";
    for (int i = 0; i < kFaultTextCount; ++i) out << (i ? "," : "") << Area(d->texts[i], kFaultTextSize);
    out << " bytes=";
    // The cast makes the stream write each value as a number; a character-sized value would
    // otherwise come out as a character.
    for (int i = 0; i < kFaultTextCount; ++i) out << (i ? "," : "") << static_cast<int>(d->textBytes[i]);
    out << " manager="
        << (d->manager == nullptr ? "none" : Contains(managers, d->manager) ? "registered" : "unregistered");
    return out.str();
}

}  // namespace

World::World() {
    root_.path = "model";
    root_.fileName = "";
    // The root record is its own root, so code that starts from any of the three records and
    // follows root arrives at the same registry.
    root_.root = &root_;
    root_.hostInfo = &hostInfo_;
    a_.path = "model/A";
    b_.path = "model/B";
    for (BlockRecord *block : {&a_, &b_}) {
        block->fileName = "sweep_block";
        block->root = &root_;
        block->hostInfo = &hostInfo_;
    }
}

World::~World() = default;

// The host model is created on first use. Until then Models() leaves it out, so a sweep that never
// asks for it has no host lines in its snapshots.
sim::Model &World::host() {
    if (!host_) host_ = std::make_unique<sim::Model>("m");
    return *host_;
}

sim::Block &World::AddPluginBlock(const std::string &name, std::shared_ptr<sim::Plugin> plugin, mxArray *parameter) {
    sim::Block &block = host().AddBlock(name, std::move(plugin));
    if (parameter != nullptr) block.AddParameter(parameter);
    return block;
}

// Runs one body as one platform call and gathers what it did: how it ended, its error status, its
// printed text and the lines it logged. A pending allocation failure is armed for the body and
// carried over to the next call if it was not reached. Calls must not be nested, since current_
// holds a single report and is null afterwards.
CallReport World::Call(BlockRecord &model, const std::function<void(platform::CallBoundary &)> &body) {
    CallReport report;
    current_ = &report;
    model.errorStatus = nullptr;
    // Discards output and warnings left from before, so the report shows what this call printed
    // and nothing earlier.
    platform::TakeTranscript();
    platform::TakeWarnings();
    {
        platform::CallBoundary call;
        // The count starts after the boundary exists, so the allocations measured are those of the
        // body.
        const std::uint64_t start = platform::AllocationCount();
        if (pending_) platform::FailAllocation(pending_->k, pending_->mode);
        try {
            body(call);
        } catch (const platform::MexError &error) {
            // A platform error ends the body but not the sweep. Its text goes into the report, and
            // the accounting below still runs, so the failure is disarmed on this path as well.
            report.ended = error.what();
        }
        const std::uint64_t used = platform::AllocationCount() - start;
        callAllocations_ += used;
        if (pending_) {
            const bool metNow = platform::AllocationFailureMet();
            platform::ClearAllocationFailure();
            if (metNow) {
                met_ = true;
                // Once met, a failure that holds for every later allocation
                // holds in the next call too; the others are spent.
                if (pending_->mode == platform::FailureMode::kAlways) {
                    // The next call is armed from its very first allocation, which continues the
                    // failure without a gap.
                    pending_ = Fault{1, platform::FailureMode::kAlways};
                } else {
                    pending_.reset();
                }
            } else {
                // The position is counted from the start of a call, so the allocations already
                // made are taken off. A failure armed at k = 10 that sees 4 allocations in this
                // call is armed at 6 in the next one.
                pending_->k -= used;
            }
        }
        if (model.errorStatus != nullptr) report.error = model.errorStatus;
        model.errorStatus = nullptr;
    }
    // Taken after the boundary has gone out of scope, so text printed while the call is being
    // closed is part of the report too.
    report.printed = ShortenDumps(platform::TakeTranscript());
    platform::TakeWarnings();
    current_ = nullptr;
    return report;
}

CallReport World::Call(const std::function<void()> &body) {
    return Call(root_, [&](platform::CallBoundary &) { body(); });
}

void World::Log(const std::string &line) {
    // A line logged outside a call has no report to go to and is dropped.
    if (current_ != nullptr) current_->results += line + "\n";
}

void World::Log(const std::string &what, long long value) { Log(what + " = " + std::to_string(value)); }

// Logs whether there is a record, not its address, because addresses differ between runs and would
// make equal results look different.
void World::Log(const std::string &what, const void *record) { Log(what + " = " + (record ? "record" : "null")); }

// Replaces a failure still pending and forgets whether the last one was met. Nothing fails until
// the next Call arms it.
void World::Arm(Fault fault) {
    pending_ = fault;
    met_ = false;
}

// The model gets its own copy of returned_, so a model built earlier does not see definitions
// handed out later.
World::Model World::UnitModel() { return Model{"", &root_, {&root_, &a_, &b_}, {&a_, &b_}, returned_}; }

// Needs an existing host_; Models() tests for that first. With no userBlocks and no returned
// definitions, the checks on fault paths and caller-held definitions find nothing to do here.
World::Model World::HostModel() {
    Model model{"host ", &host_->root(), {&host_->root()}, {}, {}};
    for (const auto &block : host_->blocks()) model.blocks.push_back(&block->record());
    return model;
}

std::vector<World::Model> World::Models() {
    std::vector<Model> models{UnitModel()};
    if (host_) models.push_back(HostModel());
    return models;
}

// Describes the state as text that can be compared between runs: records appear by name, path or
// status, never by address. It has to describe damaged states too, so links are tested for
// liveness before most reads and a released record becomes a word in the text.
std::string World::Snapshot() {
    std::ostringstream out;
    for (const Model &model : Models()) {
        const std::string &p = model.prefix;
        const DataReferenceRoot *root = RootOf(model.root);
        if (root == nullptr) {
            out << p << "registry none\n";
        } else if (!IsLiveBlock(root) || root->MagicNumber != kRegistryMagicNumber) {
            out << p << "registry DAMAGED\n";
        } else {
            out << p << "registry count=" << root->Count << " deleting=" << static_cast<int>(root->Deleting) << "\n";
        }
        const std::vector<const void *> managers = model.Registered("fault_manager");
        const std::vector<const void *> definitions = model.Registered("fault_def");
        for (const DataReference *e : Entries(model.root)) {
            if (!IsLiveBlock(e)) {
                out << p << "RELEASED ENTRY\n";
                // Entries puts a released entry last, so nothing is left to show after it.
                break;
            }
            const std::string type = TypeOf(e);
            out << p << type << ' ' << NameOf(e) << ": ";
            const void *data = e->Data;
            // Block records are accepted by address before the liveness test, because those of the
            // unit model are members of World and not platform allocations.
            if (data != nullptr && !model.IsBlock(data) && !IsLiveBlock(data)) {
                out << "RELEASED\n";
                continue;
            }
            if (type == "data_ref") {
                const auto *r = static_cast<const DataRefRecord *>(data);
                out << model.PathOf(r->owner) << " class=" << r->storageClass << " aux=" << r->aux1 << ','
                    << r->aux2 << " value=" << ArrayText(r->value);
            } else if (type == "io_def") {
                const auto *d = static_cast<const IODefinition *>(data);
                out << model.PathOf(d->owner) << " vardec=" << d->usesVarDec << " shared=" << d->shareable
                    << " behavior=" << Area(d->behavior, sizeof d->behavior)
                    << " resource=" << Area(d->resource, sizeof d->resource);
            } else if (type == "target_def") {
                const auto *t = static_cast<const TargetDefinition *>(data);
                out << model.PathOf(t->owner) << " kind=" << t->kind;
            } else if (type == "fault_manager") {
                out << ManagerText(static_cast<const FaultManager *>(data));
            } else if (type == "fault_def") {
                out << DefinitionText(static_cast<const FaultDefinition *>(data), managers);
            } else if (type == "fault_action") {
                out << '\'' << static_cast<const char *>(data) << '\'';
            } else if (type == "structs") {
                const auto *list = static_cast<const StructList *>(data);
                // A list with declaration S, whose container K has class 1 and the instances a and
                // b, prints as "S{K class=1 count=2: a->x b->gone}" when a's data is registered as
                // x and b's data is no longer registered.
                if (list->first == nullptr) out << "(empty)";
                for (const StructDeclaration *d = list->first; d != nullptr && IsLiveBlock(d); d = d->next) {
                    out << (d == list->first ? "" : " ") << d->name << '{';
                    for (const StructContainer *k = d->first; k != nullptr && IsLiveBlock(k); k = k->next) {
                        out << (k == d->first ? "" : ", ") << k->name << " class=" << k->storageClass
                            << " count=" << static_cast<int>(k->count) << ':';
                        for (const StructInstance *i = k->first; i != nullptr && IsLiveBlock(i); i = i->next) {
                            // The instance's data pointer is matched against the registered
                            // data_ref records by address and not read, so a deleted one shows as
                            // "gone".
                            const std::string ref = model.RegisteredName("data_ref", i->data);
                            out << ' ' << i->name << "->" << (ref.empty() ? "gone" : ref);
                        }
                    }
                    out << '}';
                }
            } else {
                out << (data == nullptr ? "null" : model.PathOf(data));
            }
            out << "\n";
        }
        const Orphans orphans = FindOrphans(managers, definitions, model.returned);
        for (const FaultManager *m : orphans.managers) out << p << "orphan fault_manager: " << ManagerText(m) << "\n";
        for (const FaultDefinition *d : orphans.definitions) {
            out << p << "orphan fault_def " << (IsLiveBlock(d->name) ? d->name : "RELEASED") << ": "
                << DefinitionText(d, managers) << "\n";
        }
        const std::vector<const void *> actions = model.Registered("fault_action");
        for (const BlockRecord *block : model.userBlocks) {
            if (block->userData == nullptr) continue;
            out << p << "userData " << block->path << ": ";
            if (!IsLiveBlock(block->userData)) {
                out << "RELEASED\n";
                continue;
            }
            out << '\'' << static_cast<const char *>(block->userData) << "' "
                << (Contains(actions, block->userData) ? "registered" : "unregistered") << "\n";
        }
    }
    if (host_) {
        for (const auto &block : host_->blocks()) {
            const BlockRecord &r = block->record();
            out << "host block " << r.path << ": sizes";
            for (int i = 0; i < kSizeWordCount; ++i) {
                // Zero words are left out to keep the line short, and the index in front keeps the
                // others identifiable. The cast shows a word of -1 as 4294967295.
                if (r.sizes[i] != 0) out << ' ' << i << '=' << static_cast<std::uint32_t>(r.sizes[i]);
            }
            // The callback pointers have different function types, so they are cast to one type
            // for counting. Only the number installed, from 0 to 8, is shown, since the addresses
            // would vary between builds.
            const void *slots[] = {reinterpret_cast<const void *>(r.mdlInitializeSizes),
                                   reinterpret_cast<const void *>(r.inputPortSize.dims),
                                   reinterpret_cast<const void *>(r.outputPortSize.dims),
                                   reinterpret_cast<const void *>(r.mdlInitializeSampleTimes),
                                   reinterpret_cast<const void *>(r.mdlGetTimeOfNextVarHit),
                                   reinterpret_cast<const void *>(r.mdlOutputs),
                                   reinterpret_cast<const void *>(r.mdlZeroCrossings),
                                   reinterpret_cast<const void *>(r.mdlTerminate)};
            int installed = 0;
            for (const void *slot : slots) installed += slot != nullptr;
            out << " slots=" << installed << "\n";
        }
    }
    return out.str();
}

// Gathers every problem it can reach before reporting, so one failure shows the whole extent of
// the damage. The check is non-fatal, and the snapshot is built only when there is something to
// report.
void World::ExpectConsistent(const std::string &where) {
    std::vector<std::string> problems;
    auto problem = [&](const std::string &text) { problems.push_back(text); };
    for (const Model &model : Models()) {
        const std::string &p = model.prefix;
        const DataReferenceRoot *root = RootOf(model.root);
        if (root != nullptr) {
            if (!Held(root)) {
                problem(p + "the root is not a live persistent block");
                // Nothing behind such a root can be read, so the rest of this model is skipped,
                // including its userData checks.
                continue;
            }
            if (root->MagicNumber != kRegistryMagicNumber) problem(p + "the root has a wrong MagicNumber");
            const std::vector<const DataReference *> entries = Entries(model.root);
            // Entries stops at Count + 1, so for a longer list the number reported is a lower
            // bound. A wrong MagicNumber yields no entries and therefore also shows up here
            // whenever Count is not zero.
            if (entries.size() != root->Count) {
                problem(p + "Count " + std::to_string(root->Count) + " but " + std::to_string(entries.size()) +
                        " entries reachable");
            }
            const std::vector<const void *> managers = model.Registered("fault_manager");
            for (const DataReference *e : entries) {
                if (!Held(e)) {
                    problem(p + "an entry is not a live persistent block");
                    break;
                }
                const std::string type = TypeOf(e);
                const std::string name = NameOf(e);
                const std::string what = p + type + " " + name + ": ";
                const void *data = e->Data;
                if (type == "vardec" || type == "resource") {
                    // These two types need a block as their Data, so null is a problem here, while
                    // the types without a rule of their own below may have null.
                    if (!model.IsBlock(data)) problem(what + "Data is not a block of the model");
                    continue;
                }
                if (type != "data_ref" && type != "io_def" && type != "target_def" && type != "fault_manager" &&
                    type != "fault_def" && type != "fault_action" && type != "structs") {
                    if (data != nullptr && !model.IsBlock(data)) problem(what + "Data is not a block of the model");
                    continue;
                }
                if (!Held(data)) {
                    problem(what + "Data is not a live persistent record");
                    continue;
                }
                if (type == "data_ref") {
                    const auto *r = static_cast<const DataRefRecord *>(data);
                    if (!model.IsBlock(r->owner)) problem(what + "owner is not a block");
                    if (r->value != nullptr && !IsLiveArray(r->value)) problem(what + "value is released");
                    if (r->storageClass < 1 || r->storageClass > 3) problem(what + "bad storage class");
                } else if (type == "io_def") {
                    const auto *d = static_cast<const IODefinition *>(data);
                    if (!model.IsBlock(d->owner)) problem(what + "owner is not a block");
                    if (Area(d->behavior, sizeof d->behavior) == "<unterminated>" ||
                        Area(d->resource, sizeof d->resource) == "<unterminated>")
                        problem(what + "unterminated text");
                } else if (type == "target_def") {
                    if (!model.IsBlock(static_cast<const TargetDefinition *>(data)->owner))
                        problem(what + "owner is not a block");
                } else if (type == "fault_manager") {
                    const auto *m = static_cast<const FaultManager *>(data);
                    const std::vector<const FaultDefinition *> list = ListOf(m);
                    for (const FaultDefinition *d : list) {
                        if (!Held(d)) problem(what + "a listed definition is not live and persistent");
                    }
                    // The count may be higher than the number of definitions still listed but not
                    // lower: 3 with two listed passes, 1 with two listed does not.
                    if (static_cast<std::size_t>(m->count) < list.size()) problem(what + "count below the list");
                } else if (type == "fault_def") {
                    const auto *d = static_cast<const FaultDefinition *>(data);
                    if (!Held(d->name) || !Held(d->blockPath)) {
                        problem(what + "name or path copy is not live and persistent");
                        continue;
                    }
                    if (name != d->name) problem(what + "registered under another name");
                    if (!model.IsBlockPath(d->blockPath)) problem(what + "path copy names no block");
                    if (d->manager != nullptr) {
                        if (!Held(d->manager)) {
                            problem(what + "manager is not live and persistent");
                        } else {
                            bool listed = false;
                            // The link must hold in both directions: a definition that names a
                            // manager must also be found in that manager's list. A definition
                            // without a manager passes.
                            for (const FaultDefinition *x : ListOf(d->manager)) listed = listed || x == d;
                            if (!listed) problem(what + "not in its manager's list");
                        }
                    }
                } else if (type == "fault_action") {
                    if (!model.IsBlockPath(static_cast<const char *>(data))) problem(what + "path names no block");
                } else if (type == "structs") {
                    const auto *list = static_cast<const StructList *>(data);
                    const StructDeclaration *prevD = nullptr;
                    // The increment stores the current declaration as prevD before moving on, so
                    // prevD is both the expected prev of the next one and, at the end, the
                    // expected last. An empty list needs a null last. After a break prevD stays at
                    // the declaration before the bad one, so the later check of last can add a
                    // second problem.
                    for (const StructDeclaration *d = list->first; d != nullptr; prevD = d, d = d->next) {
                        // A declaration must not stay in the list once its last container is gone,
                        // so an empty one is an error just like a broken link. Containers follow
                        // the same rule for their instances.
                        if (!Held(d) || d->prev != prevD || d->first == nullptr) {
                            problem(what + "a declaration is released, unlinked or empty");
                            break;
                        }
                        const StructContainer *prevK = nullptr;
                        for (const StructContainer *k = d->first; k != nullptr; prevK = k, k = k->next) {
                            if (!Held(k) || k->prev != prevK || k->first == nullptr) {
                                problem(what + "a container is released, unlinked or empty");
                                break;
                            }
                            const StructInstance *prevI = nullptr;
                            int count = 0;
                            for (const StructInstance *i = k->first; i != nullptr; prevI = i, i = i->next) {
                                if (!Held(i) || i->prev != prevI) {
                                    problem(what + "an instance is released or unlinked");
                                    break;
                                }
                                ++count;
                            }
                            if (k->last != prevI) problem(what + "a container's last is not its last instance");
                            // The comparison is made modulo 256: 300 instances match a stored
                            // count of 44.
                            if (k->count != static_cast<std::uint8_t>(count)) problem(what + "a container's count");
                        }
                        if (d->last != prevK) problem(what + "a declaration's last is not its last container");
                    }
                    if (list->last != prevD) problem(what + "the list's last is not its last declaration");
                    if ((list->first != nullptr) != (list->hasDeclarations != 0)) problem(what + "hasDeclarations");
                }
            }
            // Being unregistered is not a problem in itself, because a caller or another record
            // may still hold it. FindOrphans returns live records, so for the records themselves
            // this catches those that would not outlast the call.
            const Orphans orphans = FindOrphans(managers, model.Registered("fault_def"), model.returned);
            for (const FaultManager *m : orphans.managers) {
                if (!Held(m)) problem(p + "an unregistered manager is not live and persistent");
            }
            for (const FaultDefinition *d : orphans.definitions) {
                if (!Held(d) || !Held(d->name) || !Held(d->blockPath))
                    problem(p + "an unregistered definition is not live and persistent");
            }
        }
        // Runs for a model without a registry too, since a block's path text can exist without
        // one.
        for (const BlockRecord *block : model.userBlocks) {
            if (block->userData != nullptr && !Held(block->userData))
                problem(p + std::string(block->path) + ": userData is not a live persistent block");
        }
    }
    std::string all;
    for (const std::string &text : problems) all += "\n  " + text;
    EXPECT_TRUE(problems.empty()) << where << ": inconsistent:" << all << "\nsnapshot:\n" << Snapshot();
}

// Empties the models through the library's own release functions, and fails the test if one leaves
// its entry behind. Records the registry does not hold are freed directly, because the loop over
// registry entries would never come to them.
void World::ReleaseEverything() {
    // An allocation failure still pending would otherwise strike during the cleanup.
    pending_.reset();
    for (const Model &model : Models()) {
        BlockRecord *block = model.root;
        Call(*block, [&](platform::CallBoundary &) {
            // What only a caller or an unregistered record still reaches goes
            // first, while the registry's records that lead to it are intact.
            const Orphans orphans =
                FindOrphans(model.Registered("fault_manager"), model.Registered("fault_def"), model.returned);
            for (const FaultDefinition *d : orphans.definitions) {
                mxFree(d->name);
                mxFree(d->blockPath);
                mxFree(const_cast<FaultDefinition *>(d));
            }
            for (const FaultManager *m : orphans.managers) mxFree(const_cast<FaultManager *>(m));
            const std::vector<const void *> actions = model.Registered("fault_action");
            for (BlockRecord *b : model.userBlocks) {
                // A registered text is left to the loop below, where its registry entry is
                // removed. Freeing it here as well would release the same block twice.
                if (b->userData != nullptr && !Contains(actions, b->userData)) mxFree(b->userData);
            }

            for (int guard = 0; FirstDataReference(block) != nullptr; ++guard) {
                // The head is read afresh each round, because one release may remove more than one
                // entry.
                const DataReference *head = FirstDataReference(block);
                // Type and name are copied into strings first, since the release below frees the
                // entry they are read from, and both are needed afterwards for the fallback and
                // the messages.
                const std::string type = TypeOf(head);
                const std::string name = NameOf(head);
                const std::uint32_t before = RootOf(block)->Count;
                if (type == "structs") {
                    FreeStructList(block);
                } else if (type == "data_ref") {
                    DeleteDataRef(block, name.c_str());
                } else if (type == "io_def") {
                    RemoveIODefinition(block, name.c_str());
                } else if (type == "target_def") {
                    RemoveTargetDefinition(block);
                } else if (type == "fault_def") {
                    RemoveFaultDefinition(block, name.c_str());
                } else if (type == "fault_manager") {
                    RemoveFaultManager(block);
                } else if (type == "fault_action") {
                    RemoveFaultAction(block, name.c_str());
                } else if (type == "vardec") {
                    RemoveVarDec(block, name.c_str());
                } else {
                    // Types without a release function of their own, such as "resource", are
                    // removed by type and name.
                    RemoveDataReference(block, type.c_str(), name.c_str());
                }
                const DataReferenceRoot *root = RootOf(block);
                // An unchanged Count means the release did nothing, so the entry is removed
                // directly to let the loop go on. The root is fetched again and tested for null
                // because it may be gone after the last entry.
                if (root != nullptr && root->Count == before) {
                    ADD_FAILURE() << "the library does not release " << type << " " << name;
                    RemoveDataReference(block, type.c_str(), name.c_str());
                }
                // Ends the loop if even the direct removal makes no progress, so a damaged
                // registry fails the test instead of hanging it.
                if (guard > 1000) {
                    ADD_FAILURE() << "the registry does not empty";
                    break;
                }
            }
            // A root whose first entry could not be had stays empty; nothing
            // in the library releases it.
            if (block->userData != nullptr) {
                mxFree(block->userData);
                block->userData = nullptr;
            }
        });
        // The texts have been released by now, so the links are cleared; a later snapshot or
        // consistency check would otherwise find stale pointers.
        for (BlockRecord *b : model.userBlocks) b->userData = nullptr;
    }
    // The definitions handed to callers are released as well, so these pointers must not reach the
    // next UnitModel.
    returned_.clear();
}

}  // namespace kestovar::sweep
