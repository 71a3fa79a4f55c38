// The allocation-failure sweep. Each scenario is one host call (a short
// sequence of library operations, or a call into a built plug-in) on a model
// in a given state. For each of the runtime's three failure modes and for
// k = 1, 2, ... until a run meets no fault, the scenario runs with the k-th
// allocation of the call failing; then the run's results, errorStatus and
// printed text must be those of the site that failed, the model's state the
// one that site leaves (unchanged, or exactly what may stay), the registry
// consistent, the scenario must succeed when run again without a fault, and
// once everything is released no block or array may be left live.
//
// Every scenario lists its allocation sites in the order a clean run meets
// them; the clean run must meet exactly that many.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "sim/model.h"
#include "support/data_ref.h"
#include "support/faults.h"
#include "support/io_definition.h"
#include "support/names.h"
#include "support/parameters.h"
#include "support/registry.h"
#include "support/struct_list.h"
#include "support/target_definition.h"
#include "tests/plugin/plugin_files.h"
#include "tests/sweep/world.h"

namespace kestovar::sweep {
namespace {

using platform::FailureMode;

// ---------------------------------------------------------------------------
// Expectations

// What a run leaves in the model, and whether the scenario can then run again
// on it (else it runs again on a fresh model in the same state).
struct State {
    // Chooses what ExpectState compares the snapshot after a run with: the one taken before the
    // run, the one the clean run left, or the literal text.
    enum Kind { kUnchanged, kClean, kLiteral } kind;
    std::string text;  // the snapshot, for kLiteral
    // Read for the expectation of a failing site, not for the clean run's own check, where Left
    // and Kept mean the same. False calls for a fresh World, as when a target definition that
    // stayed would make the second AddTargetDefinition refuse.
    bool rerunInPlace;
};

// The state before the run; the scenario runs again on it.
State Unchanged() { return {State::kUnchanged, "", true}; }
// The state of a clean run (a failure that changed nothing the caller sees).
State Clean(bool rerunInPlace = false) { return {State::kClean, "", rerunInPlace}; }
// A state from which the scenario completes when run again.
State Left(std::string snapshot) { return {State::kLiteral, std::move(snapshot), true}; }
// What the failure is allowed to leave, which a run again would meet as taken.
State Kept(std::string snapshot) { return {State::kLiteral, std::move(snapshot), false}; }

// All that a run is judged by: four texts compared in one piece with the CallReport, and the state
// of the model compared through its snapshot.
struct Expect {
    // One line per value the scenario logs, in order, such as add = 2; empty when the call ended
    // before its first Log.
    std::string results;
    std::string error;
    std::string printed;
    State state;
    // Empty when the call returned normally; otherwise the text the call was ended with.
    std::string ended;
};

// The ended text of a call in kEndCall mode, where the failing allocation does not return to the
// library code.
const char kOutOfMemory[] = "Out of memory.";

// Arguments follow the order of the Expect fields, with ended left empty, so this describes a call
// that returned.
Expect Gives(std::string results, std::string error, std::string printed, State state) {
    return {std::move(results), std::move(error), std::move(printed), std::move(state), ""};
}
// The call ended at the failing allocation.
Expect Ends(State state = Unchanged(), std::string results = "", std::string printed = "", std::string error = "") {
    // The parameters stand in another order than those of Gives: state first, errorStatus last. A
    // bare Ends() therefore means nothing logged, printed or reported and the model as before,
    // which is what FaultedRun takes for a site with no end expectation. An error is passed where
    // an earlier step had already set errorStatus.
    return {std::move(results), std::move(error), std::move(printed), std::move(state), kOutOfMemory};
}

// An allocation site: what a failure there gives when it fails once, when it
// and every later allocation fail (default: as once), and when it ends the
// call (default: nothing changed).
struct Site {
    // Goes into the failure messages; the site itself is found by its position in Scenario::sites,
    // not by this text.
    std::string what;
    Expect once;
    // Empty means that the failures after the first make no difference. It is filled in where the
    // code goes on after the first failure and allocates again, as AddFaultDefinition does when it
    // has no manager.
    std::optional<Expect> always;
    std::optional<Expect> end;
};

// A site whose failure the operation absorbs: a message buffer, taken from a
// fallback area when the allocator has none, gives the same message.
Site MessageSite(const std::string &what, const Expect &clean) {
    // Both returning modes expect the clean run's report. The third mode falls to the default
    // Ends(): the call stops at the buffer, before the message reaches errorStatus. The state is
    // set to Unchanged whatever the clean run's is, so this fits operations that leave the model
    // alone.
    Expect same = clean;
    same.state = Unchanged();
    return Site{what, same, std::nullopt, std::nullopt};
}

struct Scenario {
    // GoogleTest needs distinct test names, and TestName keeps just the letters and digits, so two
    // names may not differ in punctuation or spaces alone.
    std::string name;
    std::function<void(World &)> setup;  // builds the state, without faults
    // May run twice on one World, once with the fault and once without, so a scenario that needs
    // arrays makes them here and destroys them before it returns.
    std::function<CallReport(World &)> run;
    Expect clean;
    // Index k - 1 holds the k-th allocation. An empty list says that the operation allocates
    // nothing, which the sweep then confirms with one run per mode.
    std::vector<Site> sites;
};

// A scenario shows as its name in GoogleTest's messages.
void PrintTo(const Scenario &scenario, std::ostream *out) { *out << scenario.name; }

// Joins the four texts so that one EXPECT_EQ compares them all and a mismatch shows the whole
// report.
std::string Render(const CallReport &r) {
    return "results:\n" + r.results + "error: " + r.error + "\nprinted: " + r.printed + "\nended: " + r.ended + "\n";
}

// Drops the state, which is not part of a report; ExpectState checks it.
CallReport ReportOf(const Expect &e) { return CallReport{e.results, e.error, e.printed, e.ended}; }

// ---------------------------------------------------------------------------
// Texts the library gives

const std::string kRootFailed = "Failed to create root reference\n";
// In these expectations the message is followed by the registry's dump, so it is joined with
// Dump(n), n being the entries present when the new one could not be made.
const std::string kEntryFailed = "Failed to create new data reference\n";
// Expected form of a registry dump in the printed text, cut down to its entry count: Dump(2) gives
// [dump 2].
std::string Dump(int count) { return "[dump " + std::to_string(count) + "]"; }
// A dump made while the model has no registry root at all, as opposed to Dump(0), where the root
// exists without entries.
const std::string kDumpNone = "[dump none]";

// The name passed to the call comes first and the name in the registry second: Clash("ALPHA",
// "alpha") is what asking for ALPHA gives while alpha is held.
std::string Clash(const std::string &given, const std::string &stored) {
    return "\nReference to names: '" + given + "' and '" + stored +
           "',\nwhich differ only by upper/lower case.\nNames must match exactly, or be totally unique.";
}
// Expected from the I/O definition code when the registry did not take an entry; the registry's
// own reason, if it printed one, is in the printed text.
const std::string kRegistrationFailed = "\nFailed to create global data reference";

// ---------------------------------------------------------------------------
// States

// Two VarDec names of block A.
void WithVarDecs(World &w) {
    // Snapshots show the newest entry first, so beta stands above alpha. The root exists after
    // this, which leaves a later add with one allocation, the entry.
    w.Call([&] {
        AddVarDec(&w.A(), "alpha");
        AddVarDec(&w.A(), "beta");
    });
}

// Two data references of block A, one with a value.
void WithDataRefs(World &w) {
    // In snapshots kStorageConstant shows as class=1 and kStorageVolatile as class=2, and the last
    // two arguments of gain as aux=7,8. The reference holds a copy of the array, which is why
    // creating one with a value has a site of its own for the copy.
    w.Call([&] {
        CreateDataRef(&w.A(), "gain", mxCreateDoubleScalar(3.0), kStorageConstant, 7, 8);
        CreateDataRef(&w.A(), "offset", nullptr, kStorageVolatile, 0, 0);
    });
}

// An I/O definition of block A on resource CAN1, with its VarDec name.
void WithIODefinition(World &w) { w.Call([&] { AddIODefinition(&w.A(), "io1", "CAN1", "input", 0, 1); }); }
// One AddIODefinition call makes three entries. The text reads newest first, so it is the reverse
// of the order in which they are made: resource, VarDec name, definition. The call's last two
// arguments, 0 and 1, appear as shared=0 and vardec=1.
const std::string kIODefinition = "io_def io1: model/A vardec=1 shared=0 behavior=input resource=CAN1\n"
                                  "vardec io1: model/A\n"
                                  "resource CAN1: model/A\n";

// The argument 2 shows as kind=2. A model takes one target definition, so a further
// AddTargetDefinition is refused after this.
void WithTarget(World &w) { w.Call([&] { AddTargetDefinition(&w.A(), 2); }); }

// A fault definition of block A, with the manager it made.
const char *const kTexts[] = {"a", "b", "c", "d"};
const uint8_t kBytes[] = {1, 2, 3, 4};
// Leaves three entries: the manager, the VarDec name FaultManager and the definition f1. This is
// why failures in the scenarios built on it dump a count of 3.
void WithFault(World &w) { w.Call([&] { AddFaultDefinition(&w.A(), "f1", 1, 3, 5, 9, kTexts, kBytes); }); }
const std::string kF1 = "model/A mode=1 thresholds=3,5 aux=9 texts=a,b,c,d bytes=1,2,3,4";

// Data references s1 (class 1) and s2 (class 2), and a list with s1 in S/C.
void WithStructList(World &w) {
    // Three entries: s1, s2 and the structure list. s2 stays outside the list, free for a scenario
    // to add to the same container, where its class 2 meets the container's class 1.
    w.Call([&] {
        DataRefRecord *s1 = CreateDataRef(&w.A(), "s1", nullptr, kStorageConstant, 0, 0);
        CreateDataRef(&w.A(), "s2", nullptr, kStorageVolatile, 0, 0);
        AddStructInstance(&w.A(), "S", "C", "s1", s1);
    });
}

// Looks up through block B a reference that block A made. The name matches exactly, so the lookup
// writes no message and allocates nothing, and it adds no site to the scenarios that use it inside
// their measured call. The cast relies on data_ref entries holding a DataRefRecord.
DataRefRecord *DataRef(World &w, const char *name) {
    return static_cast<DataRefRecord *>(FindDataReference(&w.B(), "data_ref", name));
}

void Nothing(World &) {}

// ---------------------------------------------------------------------------
// Plug-in calls

std::string SizesText(const mxArray *sizes) {
    // A null vector is the result of a query that had no memory for it, and is logged rather than
    // dereferenced.
    if (sizes == nullptr) return "sizes = none";
    std::string text = "sizes =";
    const double *v = mxGetPr(sizes);
    for (std::size_t i = 0; i < mxGetNumberOfElements(sizes); ++i) {
        // Zero words are left out and the rest are shown as zero-based index and value, so 7=1
        // 19=5200229 means words 7 and 19 and zeros elsewhere. A word that drops to zero vanishes
        // from the text.
        if (v[i] != 0.0) text += " " + std::to_string(i) + "=" + std::to_string(static_cast<long long>(v[i]));
    }
    return text;
}

// The host's size query of a block, its arguments made outside the call.
CallReport HostSizeQuery(World &w, sim::Block &block) {
    mxArray *pointer = mxCreateDoubleMatrix(2, 1, mxREAL);
    // The address travels as a double, which holds integers exactly up to 2^53. The second element
    // carries the record version beside it.
    mxGetPr(pointer)[0] = static_cast<double>(reinterpret_cast<std::intptr_t>(&block.record()));
    mxGetPr(pointer)[1] = static_cast<double>(kRecordVersion);
    mxArray *empty = mxCreateDoubleMatrix(0, 0, mxREAL);
    mxArray *flag = mxCreateDoubleScalar(0.0);
    // The same empty array fills two slots, so the loop after the call lists it once; naming it
    // twice there would destroy it twice.
    const mxArray *prhs[4] = {empty, pointer, empty, flag};
    // Runs with the host model's root as the root of the call. If a fault ends the call inside the
    // entry point, the lines after it do not run, so nothing is logged and the results stay empty.
    CallReport report = w.Call(w.host().root(), [&](platform::CallBoundary &call) {
        mxArray *plhs[1] = {nullptr};
        block.plugin().entry()(1, plhs, 4, prhs);
        // Also reached when the entry point returned without a vector; plhs[0] is then still null
        // and logs as sizes = none.
        call.Keep(plhs[0]);
        w.Log(SizesText(plhs[0]));
        mxDestroyArray(plhs[0]);
    });
    // w.Call hands back a report whether the call returned or was ended, so the arrays are
    // released on both paths.
    for (mxArray *a : {pointer, empty, flag}) mxDestroyArray(a);
    return report;
}

// A method call by flag: the record's address in the second left-hand slot.
CallReport FlagCall(World &w, sim::Block &block, double flag) {
    mxArray *empty = mxCreateDoubleMatrix(0, 0, mxREAL);
    mxArray *flagArray = mxCreateDoubleScalar(flag);
    const mxArray *prhs[4] = {empty, empty, empty, flagArray};
    CallReport report = w.Call(w.host().root(), [&](platform::CallBoundary &) {
        // The second slot holds no array but the record's address, cast to an array pointer, so it
        // must not be read or destroyed as one. The left-hand count of -1 goes with this kind of
        // call. Nothing is logged, so the results of such a call are empty.
        mxArray *plhs[2] = {nullptr, reinterpret_cast<mxArray *>(&block.record())};
        block.plugin().entry()(-1, plhs, 4, prhs);
    });
    mxDestroyArray(empty);
    mxDestroyArray(flagArray);
    return report;
}

// A sparse double (or logical) array storing the nonzero values of the full
// m-by-n `values`, made outside any call.
mxArray *Sparse(mwSize m, mwSize n, std::vector<double> values, bool logical = false) {
    // The values must number m * n. Zeros are not stored, so a 3-by-3 array with just 4 and 5 in
    // it shows as nnz=2 in a snapshot.
    return platform::CreateSparseFromFull(m, n, values.data(), logical);
}

// A call from the prompt: name([], second, [], flag, params...), on a record
// of the plug-in's own. It has no root of the model; the call's root is its
// own. The arrays are made outside the call and destroyed after it.
CallReport PromptSizeQueryWith(World &w, const sim::Plugin &plugin, mxArray *second, mxArray *flag,
                               const std::vector<mxArray *> &params) {
    // Takes over second, flag and the parameters and destroys them below with the two empty arrays
    // made here, so a caller must not use them afterwards or pass one array twice. The parameters
    // start at index 4; with one of them the entry point gets five right-hand arguments.
    std::vector<mxArray *> args = {mxCreateDoubleMatrix(0, 0, mxREAL), second, mxCreateDoubleMatrix(0, 0, mxREAL), flag};
    args.insert(args.end(), params.begin(), params.end());
    // A second vector because the entry point takes pointers to const arrays, while args keeps the
    // pointers that can be destroyed.
    std::vector<const mxArray *> prhs(args.begin(), args.end());
    const auto entry = plugin.entry();
    CallReport report = w.Call(w.root(), [&](platform::CallBoundary &call) {
        mxArray *plhs[1] = {nullptr};
        entry(1, plhs, static_cast<int>(prhs.size()), prhs.data());
        call.Keep(plhs[0]);
        w.Log(SizesText(plhs[0]));
        mxDestroyArray(plhs[0]);
    });
    for (mxArray *a : args) mxDestroyArray(a);
    return report;
}

// name([], [], [], 0, params...).
CallReport PromptSizeQuery(World &w, const sim::Plugin &plugin, const std::vector<mxArray *> &params) {
    return PromptSizeQueryWith(w, plugin, mxCreateDoubleMatrix(0, 0, mxREAL), mxCreateDoubleScalar(0.0), params);
}

// name([], [], [], 0, params...) with `params` parameters of 1.
CallReport PromptSizeQuery(World &w, const std::string &plugin, int params) {
    std::vector<mxArray *> values;
    for (int i = 0; i < params; ++i) values.push_back(mxCreateDoubleScalar(1.0));
    // The handle from Deliverable is a temporary that lives to the end of this statement, which
    // covers the whole call into the plug-in.
    return PromptSizeQuery(w, *test::Deliverable(plugin), values);
}

// A block of a registry probe plug-in running one registry command per
// outputs step.
sim::Block &Probe(World &w, const std::string &plugin, const std::string &name, const std::string &command) {
    // The size query belongs to the setting up: ProbeStep calls through the record's mdlOutputs
    // pointer, which has to be filled in first. No step is run here, so the command has not been
    // carried out when this returns.
    sim::Block &block = w.AddPluginBlock(name, test::TestPlugin(plugin), mxCreateString(command.c_str()));
    block.SizeQuery();
    return block;
}

CallReport ProbeStep(World &w, const std::string &name) {
    for (const auto &block : w.host().blocks()) {
        if (block->name() != name) continue;
        BlockRecord &record = block->record();
        // Calls the method through the record directly and inside w.Call, so that its allocations
        // are counted and can be made to fail.
        return w.Call(w.host().root(), [&](platform::CallBoundary &) { record.mdlOutputs(&record, 0); });
    }
    // A misspelt block name fails the test here and gives an empty report instead of a call on
    // nothing.
    ADD_FAILURE() << "no probe block " << name;
    return {};
}

const char kProbeA[] = "kestovar_registry_probe_a";
const char kProbeB[] = "kestovar_registry_probe_b";

// ---------------------------------------------------------------------------
// The scenarios

std::vector<Scenario> RegistryScenarios() {
    std::vector<Scenario> s;
    // Two allocations: the root, then the entry. When the second fails the root stays with no
    // entries, hence count=0 and the state Left: a second add finds that root, needs the entry
    // alone and ends up as a clean run does. A failed root leaves no registry at all, and no dump
    // follows its message.
    s.push_back({"first entry of a model", Nothing,
                 [](World &w) { return w.Call([&] { w.Log("add", AddDataReference(&w.B(), "vardec", "x", &w.B())); }); },
                 Gives("add = 2\n", "", "", Left("registry count=1 deleting=0\nvardec x: model/B\n")),
                 {{"root", Gives("add = 0\n", "", kRootFailed, Unchanged()), {}, {}},
                  {"entry",
                   Gives("add = 0\n", "", kEntryFailed + Dump(0), Left("registry count=0 deleting=0\n")),
                   {},
                   Ends(Left("registry count=0 deleting=0\n"))}}});
    // The root exists, so the entry is the sole allocation. The dump counts the two names already
    // there, and the failed add leaves them as they were.
    s.push_back({"entry added beside others", WithVarDecs,
                 [](World &w) {
                     return w.Call([&] { w.Log("add", AddDataReference(&w.B(), "resource", "CAN1", &w.B())); });
                 },
                 Gives("add = 2\n", "", "",
                       Left("registry count=3 deleting=0\nresource CAN1: model/B\nvardec beta: model/A\n"
                            "vardec alpha: model/A\n")),
                 {{"entry", Gives("add = 0\n", "", kEntryFailed + Dump(2), Unchanged()), {}, {}}}});
    {
        Expect clean = Gives("add = 0\n", Clash("ALPHA", "alpha"), "", Unchanged());
        // ALPHA is neither equal to alpha nor free: the add returns 0, as when memory fails, and
        // the reason is in errorStatus.
        s.push_back({"add that clashes by letter case", WithVarDecs,
                     [](World &w) {
                         return w.Call([&] { w.Log("add", AddDataReference(&w.B(), "vardec", "ALPHA", &w.B())); });
                     },
                     clean, {MessageSite("case-clash message", clean)}});
    }
    {
        Expect clean = Gives("find = null\n", Clash("Beta", "beta"), "", Unchanged());
        // A name in another letter case is reported, not returned: the caller gets null although
        // beta is registered.
        s.push_back({"find that clashes by letter case", WithVarDecs,
                     [](World &w) {
                         return w.Call([&] { w.Log("find", FindDataReference(&w.B(), "vardec", "Beta")); });
                     },
                     clean, {MessageSite("case-clash message", clean)}});
    }
    {
        Expect clean =
            Gives("claim = 1\n", "\nKey already held.\nAnother block was found at: \"model/A\"", "", Unchanged());
        // Result 1 means that the key is already held. The caller's own text comes after a newline
        // and is followed by the path of the holder.
        s.push_back({"claim of a held key", WithVarDecs,
                     [](World &w) {
                         return w.Call([&] {
                             w.Log("claim", ClaimDataReference(&w.B(), "vardec", "alpha", "Key already held."));
                         });
                     },
                     clean, {MessageSite("holder message", clean)}});
    }
    // Result 0 is given both when the claim is entered and when the entry cannot be had; the
    // printed message and the snapshot tell the two apart.
    s.push_back({"claim of a free key", WithVarDecs,
                 [](World &w) {
                     return w.Call(
                         [&] { w.Log("claim", ClaimDataReference(&w.B(), "resource", "CAN1", "Key already held.")); });
                 },
                 Gives("claim = 0\n", "", "",
                       Left("registry count=3 deleting=0\nresource CAN1: model/B\nvardec beta: model/A\n"
                            "vardec alpha: model/A\n")),
                 {{"entry", Gives("claim = 0\n", "", kEntryFailed + Dump(2), Unchanged()), {}, {}}}});
    // Removal ignores letter case, unlike lookup. With its last entry gone the root goes too,
    // hence registry none. Nothing is allocated, so the list of sites is empty.
    s.push_back({"removal of the last entry", [](World &w) { w.Call([&] { AddVarDec(&w.A(), "alpha"); }); },
                 [](World &w) { return w.Call([&] { w.Log("remove", RemoveDataReference(&w.B(), "vardec", "ALPHA")); }); },
                 Gives("remove = 1\n", "", "", Kept("registry none\n")),
                 {}});
    return s;
}

std::vector<Scenario> NameScenarios() {
    std::vector<Scenario> s;
    {
        Expect clean = Gives("check = 1\n",
                             "\nName must be a valid C identifier: '9lives'\nIt must start with a letter or underscore, "
                             "and can only contain letters, numbers, and underscores.",
                             "", Unchanged());
        // Result 1 means refused: 9lives begins with a digit. Building the message is the one
        // allocation.
        s.push_back({"identifier check with a report", Nothing,
                     [](World &w) { return w.Call([&] { w.Log("check", CheckIdentifier(&w.B(), "9lives", 1)); }); },
                     clean, {MessageSite("identifier message", clean)}});
    }
    // Here 0 is success and 1 failure, whereas AddDataReference gives 2 for an entry added and 0
    // for none. The allocations are the same root and entry.
    s.push_back({"first VarDec name of a model", Nothing,
                 [](World &w) { return w.Call([&] { w.Log("vardec", AddVarDec(&w.B(), "speed")); }); },
                 Gives("vardec = 0\n", "", "", Kept("registry count=1 deleting=0\nvardec speed: model/B\n")),
                 {{"root", Gives("vardec = 1\n", "", kRootFailed, Unchanged()), {}, {}},
                  {"entry",
                   Gives("vardec = 1\n", "", kEntryFailed + Dump(0), Left("registry count=0 deleting=0\n")),
                   {},
                   Ends(Left("registry count=0 deleting=0\n"))}}});
    {
        // One character over the limit of 255. The single site shows that the length is refused
        // without an entry being tried.
        const std::string name(256, 'v');
        Expect clean = Gives("vardec = 1\n",
                             "\nVarDec length is too long: " + name + "\nThe maximum length is 255 characters", "",
                             Unchanged());
        // The string is captured by copy, since the scenario outlives this block.
        s.push_back({"VarDec name over 255 characters", WithVarDecs,
                     [name](World &w) { return w.Call([&] { w.Log("vardec", AddVarDec(&w.B(), name.c_str())); }); },
                     clean, {MessageSite("length message", clean)}});
    }
    {
        Expect clean = Gives("vardec = 1\n",
                             "\nVarDec name not unique: alpha\nAnother block uses this name: \"model/A\"", "",
                             Unchanged());
        // An exact match is reported as a used name with the holder's path, a match that differs
        // in letter case by the text from Clash.
        s.push_back({"VarDec name another block holds", WithVarDecs,
                     [](World &w) { return w.Call([&] { w.Log("vardec", AddVarDec(&w.B(), "alpha")); }); }, clean,
                     {MessageSite("uniqueness message", clean)}});
    }
    {
        // The lookup reports the clash, then the add meets it again.
        Expect clean = Gives("vardec = 1\n", Clash("ALPHA", "alpha"), "", Unchanged());
        // If the call ends at the second buffer, the lookup has already put its message in
        // errorStatus, so the end expectation carries the clash. If it ends at the first buffer
        // nothing has been set yet, and the default Ends() holds.
        s.push_back({"VarDec name held in another letter case", WithVarDecs,
                     [](World &w) { return w.Call([&] { w.Log("vardec", AddVarDec(&w.B(), "ALPHA")); }); }, clean,
                     {MessageSite("lookup's case-clash message", clean),
                      {"add's case-clash message", clean, {}, Ends(Unchanged(), "", "", Clash("ALPHA", "alpha"))}}});
    }
    return s;
}

std::vector<Scenario> DataRefScenarios() {
    std::vector<Scenario> s;
    const std::string gainB = "registry count=1 deleting=0\ndata_ref gain: model/B class=1 aux=7,8 value=double 1x1\n";
    // Four allocations in this order: the record, the copy of the value, the registry root, the
    // entry. The record and the copy are released when a later one fails, leaving at most an empty
    // root, from which a second run completes.
    s.push_back({"data reference with a value on an empty model", Nothing,
                 [](World &w) {
                     // Made before w.Call and destroyed after it, so the sweep neither counts nor
                     // fails this allocation.
                     mxArray *value = mxCreateDoubleScalar(3.0);  // the caller's array
                     CallReport r = w.Call(
                         [&] { w.Log("create", CreateDataRef(&w.B(), "gain", value, kStorageConstant, 7, 8)); });
                     mxDestroyArray(value);
                     return r;
                 },
                 Gives("create = record\n", "", "", Kept(gainB)),
                 {{"record", Gives("create = null\n", "", "", Unchanged()), {}, {}},
                  {"value copy", Gives("create = null\n", "", "", Unchanged()), {}, {}},
                  {"root", Gives("create = null\n", "", kRootFailed, Unchanged()), {}, {}},
                  {"entry",
                   Gives("create = null\n", "", kEntryFailed + Dump(0), Left("registry count=0 deleting=0\n")),
                   {},
                   Ends(Left("registry count=0 deleting=0\n"))}}});
    // A sparse array has index arrays beside its values, yet its copy is one site, and the sites
    // are those of a full value. The snapshot's nnz=2 shows that the copy stayed sparse.
    s.push_back({"data reference with a sparse value", Nothing,
                 [](World &w) {
                     mxArray *value = Sparse(3, 3, {0, 0, 4, 0, 0, 0, 0, 5, 0});  // the caller's array
                     CallReport r = w.Call(
                         [&] { w.Log("create", CreateDataRef(&w.B(), "table", value, kStorageConstant, 0, 0)); });
                     mxDestroyArray(value);
                     return r;
                 },
                 Gives("create = record\n", "", "",
                       Kept("registry count=1 deleting=0\ndata_ref table: model/B class=1 aux=0,0 value=double 3x3 "
                            "sparse nnz=2\n")),
                 {{"record", Gives("create = null\n", "", "", Unchanged()), {}, {}},
                  {"value copy", Gives("create = null\n", "", "", Unchanged()), {}, {}},
                  {"root", Gives("create = null\n", "", kRootFailed, Unchanged()), {}, {}},
                  {"entry",
                   Gives("create = null\n", "", kEntryFailed + Dump(0), Left("registry count=0 deleting=0\n")),
                   {},
                   Ends(Left("registry count=0 deleting=0\n"))}}});
    // Without a value there is no copy, and with an existing registry no root, so two of the four
    // sites remain.
    s.push_back({"data reference beside others", WithDataRefs,
                 [](World &w) {
                     return w.Call(
                         [&] { w.Log("create", CreateDataRef(&w.B(), "trim", nullptr, kStorageNonVolatile, 0, 0)); });
                 },
                 Gives("create = record\n", "", "",
                       Kept("registry count=3 deleting=0\ndata_ref trim: model/B class=3 aux=0,0 value=none\n"
                            "data_ref offset: model/A class=2 aux=0,0 value=none\n"
                            "data_ref gain: model/A class=1 aux=7,8 value=double 1x1\n")),
                 {{"record", Gives("create = null\n", "", "", Unchanged()), {}, {}},
                  {"entry", Gives("create = null\n", "", kEntryFailed + Dump(2), Unchanged()), {}, {}}}});
    {
        Expect clean = Gives("create = null\n",
                             "\nAttempt to create a data reference using an existing name: gain\nAnother block uses "
                             "this name: \"model/A\"\nPlease ensure that all data reference definitions use unique "
                             "names.",
                             "", Unchanged());
        // The lookup comes before the record is allocated, so the message buffer is the one site.
        s.push_back({"data reference under a used name", WithDataRefs,
                     [](World &w) {
                         return w.Call(
                             [&] { w.Log("create", CreateDataRef(&w.B(), "gain", nullptr, kStorageConstant, 0, 0)); });
                     },
                     clean, {MessageSite("existing-name message", clean)}});
    }
    {
        // The lookup reports the clash and finds nothing; the record is had,
        // then the registry refuses it with the same clash.
        Expect clean = Gives("create = null\n", Clash("GAIN", "gain"), "", Unchanged());
        // A failed record gives the same report as the clean run: the result is null either way
        // and the lookup's message is already set. The add, which would report the clash again, is
        // not reached.
        Expect noRecord = clean;
        s.push_back({"data reference clashing by letter case", WithDataRefs,
                     [](World &w) {
                         return w.Call(
                             [&] { w.Log("create", CreateDataRef(&w.B(), "GAIN", nullptr, kStorageConstant, 0, 0)); });
                     },
                     clean,
                     // A call ended after the lookup shows the lookup's message.
                     {MessageSite("lookup's case-clash message", clean),
                      {"record", noRecord, {}, Ends(Unchanged(), "", "", Clash("GAIN", "gain"))},
                      {"add's case-clash message", clean, {}, Ends(Unchanged(), "", "", Clash("GAIN", "gain"))}}});
    }
    {
        // One character over the registry's limit of 319. The record is allocated before the
        // registry looks at the length, which puts its site ahead of the message's; a failure
        // there gives null with no error.
        const std::string name(320, 'n');
        Expect clean = Gives("create = null\n",
                             "\nReference name is too long: " + name + "\nThe maximum length is 319 characters", "",
                             Unchanged());
        s.push_back({"data reference under a name too long for the registry", WithDataRefs,
                     [name](World &w) {
                         return w.Call([&] {
                             w.Log("create", CreateDataRef(&w.B(), name.c_str(), nullptr, kStorageConstant, 0, 0));
                         });
                     },
                     clean,
                     {{"record", Gives("create = null\n", "", "", Unchanged()), {}, {}},
                      MessageSite("long-name message", clean)}});
    }
    // The copy is made before the old value is let go: a failure keeps the 1x1 value, and the next
    // run still turns it into 1x3.
    s.push_back({"value replaced", WithDataRefs,
                 [](World &w) {
                     mxArray *value = mxCreateDoubleMatrix(1, 3, mxREAL);
                     CallReport r = w.Call([&] { w.Log("set", SetDataRefValue(&w.B(), "gain", value)); });
                     mxDestroyArray(value);
                     return r;
                 },
                 Gives("set = record\n", "", "",
                       Left("registry count=2 deleting=0\ndata_ref offset: model/A class=2 aux=0,0 value=none\n"
                            "data_ref gain: model/A class=1 aux=7,8 value=double 1x3\n")),
                 // Without memory for the copy the old value stays.
                 {{"value copy", Gives("set = null\n", "", "", Unchanged()), {}, {}}}});
    // The block that sets the value need not be the one that made the reference: B sets it, and
    // the snapshot goes on naming model/A.
    s.push_back({"value given to a data reference without one", WithDataRefs,
                 [](World &w) {
                     mxArray *value = mxCreateDoubleMatrix(2, 2, mxREAL);
                     CallReport r = w.Call([&] { w.Log("set", SetDataRefValue(&w.B(), "offset", value)); });
                     mxDestroyArray(value);
                     return r;
                 },
                 Gives("set = record\n", "", "",
                       Left("registry count=2 deleting=0\ndata_ref offset: model/A class=2 aux=0,0 value=double 2x2\n"
                            "data_ref gain: model/A class=1 aux=7,8 value=double 1x1\n")),
                 {{"value copy", Gives("set = null\n", "", "", Unchanged()), {}, {}}}});
    {
        Expect clean = Gives("set = null\n",
                             "\nAttempt to add data to a data reference using name that does not exist: trim\n", "",
                             Unchanged());
        // An unknown name is reported, and no reference is made for it.
        s.push_back({"value for an unknown name", WithDataRefs,
                     [](World &w) { return w.Call([&] { w.Log("set", SetDataRefValue(&w.B(), "trim", nullptr)); }); },
                     clean, {MessageSite("not-found message", clean)}});
    }
    {
        Expect clean = Gives("get = null\n", "\nCannot find data definition by name: 'trim'", "", Unchanged());
        s.push_back({"lookup of an unknown data reference", WithDataRefs,
                     [](World &w) { return w.Call([&] { w.Log("get", GetDataRef(&w.B(), "trim")); }); }, clean,
                     {MessageSite("not-found message", clean)}});
    }
    // The value goes with the record, as the leak check after the run confirms. deleting=1 is the
    // root's mark that a removal has taken place; here it can be seen because offset keeps the
    // root alive.
    s.push_back({"release of a data reference with a value", WithDataRefs,
                 [](World &w) { return w.Call([&] { w.Log("delete", DeleteDataRef(&w.B(), "gain")); }); },
                 Gives("delete = 1\n", "", "",
                       Kept("registry count=1 deleting=1\ndata_ref offset: model/A class=2 aux=0,0 value=none\n")),
                 {}});
    return s;
}

std::vector<Scenario> IOScenarios() {
    std::vector<Scenario> s;
    const std::string resource = "resource CAN1: model/B\n";
    const std::string withVarDec = "vardec io1: model/B\n";
    // The order of the work is resource claim (root and entry), VarDec name, record, definition
    // entry. A failed resource entry leaves an empty root, yet a failure further on ends with no
    // registry at all: giving back the last claim removes the root along with it. A call that is
    // ended cannot undo anything, so its claims stay and the second run needs a fresh model.
    s.push_back(
        {"I/O definition with a resource and a VarDec name on an empty model", Nothing,
         [](World &w) {
             return w.Call([&] { w.Log("define", AddIODefinition(&w.B(), "io1", "CAN1", "input", 0, 1)); });
         },
         Gives("define = record\n", "", "",
               Kept("registry count=3 deleting=0\nio_def io1: model/B vardec=1 shared=0 behavior=input "
                    "resource=CAN1\n" +
                    withVarDec + resource)),
         {{"root of the resource claim", Gives("define = null\n", kRegistrationFailed, kRootFailed, Unchanged()), {}, {}},
          {"resource entry",
           Gives("define = null\n", kRegistrationFailed, kEntryFailed + Dump(0), Left("registry count=0 deleting=0\n")),
           {},
           Ends(Left("registry count=0 deleting=0\n"))},
          // A failure after the resource claim gives the claims back; a call
          // ended on the way leaves them with the block.
          {"VarDec entry", Gives("define = null\n", "", kEntryFailed + Dump(1), Unchanged()),
           {},
           Ends(Kept("registry count=1 deleting=0\n" + resource))},
          {"definition record", Gives("define = null\n", "", "", Unchanged()),
           {},
           Ends(Kept("registry count=2 deleting=0\n" + withVarDec + resource))},
          {"definition entry",
           Gives("define = null\n", kRegistrationFailed, kEntryFailed + Dump(2), Unchanged()),
           {},
           Ends(Kept("registry count=2 deleting=0\n" + withVarDec + resource))}}});
    {
        Expect clean = Gives("define = null\n",
                             "\nAttempt to create an I/O definition using an existing name: io1\nAnother block uses "
                             "this name: \"model/A\"\nPlease ensure that all I/O definitions use unique names, or use "
                             "an I/O reference block",
                             "", Unchanged());
        // The name is checked first, so CAN2 is not claimed and the registry keeps its three
        // entries.
        s.push_back({"I/O definition under a used name", WithIODefinition,
                     [](World &w) {
                         return w.Call([&] { w.Log("define", AddIODefinition(&w.B(), "io1", "CAN2", "output", 1, 0)); });
                     },
                     clean, {MessageSite("existing-name message", clean)}});
    }
    {
        // The VarDec name is held: the resource claimed before is given back
        // (a removal, which the root's flag shows); a call ended after the
        // claim leaves it.
        const std::string withIo2 = "vardec io2: model/A\n" + kIODefinition;
        Expect clean = Gives("define = null\n",
                             "\nVarDec name not unique: io2\nAnother block uses this name: \"model/A\"", "",
                             Left("registry count=4 deleting=1\n" + withIo2));
        // The resource would be the fifth entry, after the three of io1 and the VarDec name io2,
        // so its failure dumps a count of 4. After a refusal the claim has come and gone, and the
        // count is back at 4 with deleting=1.
        s.push_back({"I/O definition whose VarDec name another block holds",
                     [](World &w) {
                         WithIODefinition(w);
                         w.Call([&] { AddVarDec(&w.A(), "io2"); });
                     },
                     [](World &w) {
                         return w.Call([&] { w.Log("define", AddIODefinition(&w.B(), "io2", "CAN2", "output", 0, 1)); });
                     },
                     clean,
                     {{"resource entry", Gives("define = null\n", kRegistrationFailed, kEntryFailed + Dump(4), Unchanged()),
                       {}, {}},
                      {"uniqueness message", clean, {},
                       Ends(Kept("registry count=5 deleting=0\nresource CAN2: model/B\n" + withIo2))}}});
    }
    {
        Expect clean = Gives("define = null\n",
                             "\nAnother block has already created the CAN1 resource: \"model/A\"\nPlease ensure that "
                             "all I/O definitions use unique resources.",
                             "", Unchanged());
        // io2 is a free name, so the check gets as far as the resource, which block A holds.
        // Nothing has been claimed for B by then, and nothing needs giving back.
        s.push_back({"I/O definition on a claimed resource", WithIODefinition,
                     [](World &w) {
                         return w.Call([&] { w.Log("define", AddIODefinition(&w.B(), "io2", "CAN1", "output", 0, 1)); });
                     },
                     clean, {MessageSite("claimed-resource message", clean)}});
    }
    {
        // The name clashes by case: the lookup reports it and finds nothing,
        // the resource is claimed, the registry refuses the definition and the
        // claim is given back (a removal, which the root's flag shows). A call
        // ended after the claim leaves it.
        const std::string claimed = "registry count=4 deleting=0\nresource CAN2: model/B\n" + kIODefinition;
        const std::string givenBack = "registry count=3 deleting=1\n" + kIODefinition;
        Expect clean = Gives("define = null\n", kRegistrationFailed, "", Left(givenBack));
        // The first site has its own always expectation because a second allocation matters: the
        // message gets through by the fallback area, then the resource entry fails as well, giving
        // kRegistrationFailed and a count of 3. At the definition record the lookup's clash stays
        // in errorStatus, since kRegistrationFailed is set when an entry is not taken, not when
        // the record cannot be had.
        s.push_back(
            {"I/O definition clashing by letter case", WithIODefinition,
             [](World &w) {
                 return w.Call([&] { w.Log("define", AddIODefinition(&w.B(), "IO1", "CAN2", "input", 0, 0)); });
             },
             clean,
             {{"lookup's case-clash message", clean,
               Gives("define = null\n", kRegistrationFailed, kEntryFailed + Dump(3), Unchanged()), Ends(Unchanged())},
              {"resource entry", Gives("define = null\n", kRegistrationFailed, kEntryFailed + Dump(3), Unchanged()), {},
               Ends(Unchanged(), "", "", Clash("IO1", "io1"))},
              {"definition record", Gives("define = null\n", Clash("IO1", "io1"), "", Left(givenBack)), {},
               Ends(Kept(claimed), "", "", Clash("IO1", "io1"))},
              {"add's case-clash message", clean, {}, Ends(Kept(claimed), "", "", Clash("IO1", "io1"))}}});
    }
    {
        Expect clean = Gives("find = null\n",
                             "\nCannot find I/O definition by name: 'io2'\nAn I/O definition must be created before "
                             "it can be referenced",
                             "", Unchanged());
        s.push_back({"lookup of an unknown I/O definition", WithIODefinition,
                     [](World &w) { return w.Call([&] { w.Log("find", FindIODefinition(&w.B(), "io2")); }); }, clean,
                     {MessageSite("not-found message", clean)}});
    }
    {
        Expect clean = Gives("check = 0\n",
                             "\nThe I/O definition 'io1' is setup as a input behavior, but is referenced as a output "
                             "behavior:\n\"model/A\"",
                             "", Unchanged());
        // io1 was defined as input and the reference says output, so the check gives 0 and names
        // the defining block.
        s.push_back({"reference with another behaviour", WithIODefinition,
                     [](World &w) {
                         return w.Call(
                             [&] { w.Log("check", CheckIODefinitionReference(&w.B(), "io1", "output", 1, 0)); });
                     },
                     clean, {MessageSite("behaviour message", clean)}});
    }
    // Takes out all three entries of io1, the resource and VarDec name included, and with them the
    // root.
    s.push_back({"release of an I/O definition", WithIODefinition,
                 [](World &w) { return w.Call([&] { w.Log("remove", RemoveIODefinition(&w.B(), "io1")); }); },
                 Gives("remove = 1\n", "", "", Kept("registry none\n")), {}});
    return s;
}

std::vector<Scenario> TargetScenarios() {
    std::vector<Scenario> s;
    // The record is allocated before the registry is touched, so its failure leaves no root. A
    // failed entry releases the record but leaves the empty root behind.
    s.push_back({"target definition on an empty model", Nothing,
                 [](World &w) { return w.Call([&] { w.Log("target", AddTargetDefinition(&w.B(), 2)); }); },
                 Gives("target = record\n", "", "",
                       Kept("registry count=1 deleting=0\ntarget_def target_def: model/B kind=2\n")),
                 {{"record", Gives("target = null\n", "", "", Unchanged()), {}, {}},
                  {"root", Gives("target = null\n", "", kRootFailed, Unchanged()), {}, {}},
                  {"entry",
                   Gives("target = null\n", "", kEntryFailed + Dump(0), Left("registry count=0 deleting=0\n")),
                   {},
                   Ends(Left("registry count=0 deleting=0\n"))}}});
    {
        Expect clean = Gives("target = null\n",
                             "\nOnly one Target Definition block may exist in the model.\nAnother block was found at: "
                             "\"model/A\"",
                             "", Unchanged());
        // Refused although the kinds differ: A's definition has kind 2 and B asks for kind 1.
        s.push_back({"second target definition", WithTarget,
                     [](World &w) { return w.Call([&] { w.Log("target", AddTargetDefinition(&w.B(), 1)); }); }, clean,
                     {MessageSite("only-one message", clean)}});
    }
    {
        Expect clean = Gives("find = null\n",
                             "\nCannot find Kestovar target definition.\nA target definition block must be placed into "
                             "each Kestovar model",
                             "", Unchanged());
        // An empty model has no root, and the lookup does not make one: it reports and leaves the
        // registry absent.
        s.push_back({"lookup without a target definition", Nothing,
                     [](World &w) { return w.Call([&] { w.Log("find", FindTargetDefinition(&w.B(), 1)); }); }, clean,
                     {MessageSite("not-found message", clean)}});
    }
    {
        Expect clean =
            Gives("placement = 0\n", "\nThis block may only be used in a module-level Kestovar target.", "", Unchanged());
        // The target in the model has kind 2 and the block asks with 1; the answer is 0, with the
        // reason in errorStatus.
        s.push_back({"placement refused", WithTarget,
                     [](World &w) { return w.Call([&] { w.Log("placement", CheckTargetPlacement(&w.B(), 1)); }); },
                     clean, {MessageSite("placement message", clean)}});
    }
    return s;
}

std::vector<Scenario> FaultScenarios() {
    std::vector<Scenario> s;
    const std::string f1 = "model/B mode=1 thresholds=3,5 aux=9 texts=a,b,c,d bytes=1,2,3,4";
    const std::string managerFailed = "Failed to create global FaultManager definition";
    const std::string definitionFailed = "Failed to create global fault definition";
    const std::string vardec = "vardec FaultManager: model/B\n";
    // The pointer goes to the World first, null included, and then into the log, where it reads as
    // record or null.
    auto run = [](World &w) {
        return w.Call([&] {
            const FaultDefinition *d = AddFaultDefinition(&w.B(), "f1", 1, 3, 5, 9, kTexts, kBytes);
            w.Returned(d);
            w.Log("define", d);
        });
    };
    // A manager the registry refuses is released and claims nothing; the
    // definition then stands alone, registered. A definition the registry
    // refuses is released, with the manager the same call made for it.
    const std::string alone = "registry count=1 deleting=0\nfault_def f1: " + f1 + " manager=none\n";
    // Eight allocations. A single failure at the manager is survivable, and the definition is
    // registered alone; when later allocations fail too, the definition's own root or entry is
    // refused and the result is null. This is why messages can appear twice in an always
    // expectation. A refused entry prints two dumps, the registry's and one from the fault code;
    // after a refused root just the second appears, as [dump none].
    s.push_back(
        {"first fault definition of a model", Nothing, run,
         Gives("define = record\n", "", "",
               Kept("registry count=3 deleting=0\nfault_def f1: " + f1 + " manager=registered\n" + vardec +
                    "fault_manager fault_manager: count=1 list=f1\n")),
         {{"definition record", Gives("define = null\n", "", "", Unchanged()), {}, {}},
          {"name copy", Gives("define = null\n", "", "", Unchanged()), {}, {}},
          {"path copy", Gives("define = null\n", "", "", Unchanged()), {}, {}},
          // Without a manager the definition stands alone, registered.
          {"manager record", Gives("define = record\n", "", "", Kept(alone)),
           Gives("define = null\n", definitionFailed, kRootFailed + kDumpNone, Unchanged()), {}},
          {"root of the manager entry", Gives("define = record\n", managerFailed, kRootFailed + kDumpNone, Kept(alone)),
           Gives("define = null\n", definitionFailed, kRootFailed + kDumpNone + kRootFailed + kDumpNone, Unchanged()),
           {}},
          {"manager entry", Gives("define = record\n", managerFailed, kEntryFailed + Dump(0) + Dump(0), Kept(alone)),
           Gives("define = null\n", definitionFailed, kEntryFailed + Dump(0) + Dump(0) + kEntryFailed + Dump(0) + Dump(0),
                 Left("registry count=0 deleting=0\n")),
           Ends(Left("registry count=0 deleting=0\n"))},
          // The manager stands without its VarDec name.
          {"VarDec entry",
           Gives("define = record\n", "", kEntryFailed + Dump(1),
                 Kept("registry count=2 deleting=0\nfault_def f1: " + f1 +
                      " manager=registered\nfault_manager fault_manager: count=1 list=f1\n")),
           Gives("define = null\n", definitionFailed, kEntryFailed + Dump(1) + kEntryFailed + Dump(1) + Dump(1),
                 Unchanged()),
           Ends(Kept("registry count=1 deleting=0\nfault_manager fault_manager: count=0 list=\n"))},
          // The registry refuses the definition: it is released, and the
          // manager and VarDec name made for it are given back.
          {"definition entry",
           Gives("define = null\n", definitionFailed, kEntryFailed + Dump(2) + Dump(2), Unchanged()),
           {},
           Ends(Left("registry count=2 deleting=0\n" + vardec + "fault_manager fault_manager: count=0 list=\n"))}}});
    // The manager and the root exist, so the four sites are the record, its two copies and the
    // entry. The new definition goes to the head of the manager's list, giving f2,f1. Null texts
    // and bytes become four empty texts and four zeros.
    s.push_back(
        {"second fault definition under the manager", WithFault,
         [](World &w) {
             return w.Call([&] {
                 const FaultDefinition *d = AddFaultDefinition(&w.B(), "f2", 2, 1, 1, 0, nullptr, nullptr);
                 w.Returned(d);
                 w.Log("define", d);
             });
         },
         Gives("define = record\n", "", "",
               Kept("registry count=4 deleting=0\nfault_def f2: model/B mode=2 thresholds=1,1 aux=0 texts=,,, "
                    "bytes=0,0,0,0 manager=registered\nfault_def f1: " +
                    kF1 + " manager=registered\nvardec FaultManager: model/A\nfault_manager fault_manager: count=2 "
                          "list=f2,f1\n")),
         {{"definition record", Gives("define = null\n", "", "", Unchanged()), {}, {}},
          {"name copy", Gives("define = null\n", "", "", Unchanged()), {}, {}},
          {"path copy", Gives("define = null\n", "", "", Unchanged()), {}, {}},
          // The registry refuses the definition: it is released, and the
          // manager it found stays as it was.
          {"definition entry", Gives("define = null\n", definitionFailed, kEntryFailed + Dump(3) + Dump(3), Unchanged()),
           {},
           {}}}});
    {
        Expect clean = Gives("define = null\n",
                             "Attempt to create a fault using an existing name: f1\nAnother block uses this name: "
                             "\"model/A\"\nPlease ensure that all fault definitions use unique names.\n",
                             "", Unchanged());
        // This message has no leading newline and ends with one, the other way round from the
        // matching message for data references.
        s.push_back({"fault definition under a used name", WithFault,
                     [](World &w) {
                         return w.Call([&] {
                             w.Log("define", AddFaultDefinition(&w.B(), "f1", 1, 1, 1, 0, nullptr, nullptr));
                         });
                     },
                     clean, {MessageSite("existing-name message", clean)}});
    }
    {
        Expect clean = Gives("find = null\n",
                             "\nCannot find fault definition for: f9\nPlease ensure that a fault defintion block exists "
                             "somewhere in the model.",
                             "", Unchanged());
        s.push_back({"lookup of an unknown fault", WithFault,
                     [](World &w) { return w.Call([&] { w.Log("find", FindFaultDefinition(&w.B(), "f9")); }); }, clean,
                     {MessageSite("not-found message", clean)}});
    }
    // f1 is the last definition, so the manager and its VarDec name go with it and nothing of the
    // registry remains, not even the root.
    s.push_back({"release of the faults", WithFault,
                 [](World &w) { return w.Call([&] { w.Log("remove", RemoveFaultDefinition(&w.B(), "f1")); }); },
                 Gives("remove = 1\n", "", "", Kept("registry none\n")), {}});
    {
        // The lookup reports the clash and finds nothing; the registry refuses
        // the definition with the same clash, and it is released.
        Expect clean = Gives("define = null\n", definitionFailed, Dump(3), Unchanged());
        // What remains when the work stops between the lookup and the add: the lookup's clash
        // message. In the clean run the fault code replaces it with definitionFailed after the
        // refusal. One dump is printed then, the fault code's own, since the registry does not
        // dump for a clash.
        Expect lookupMessage = Gives("define = null\n", Clash("F1", "f1"), "", Unchanged());
        // With failures from the first buffer on, the clash message still gets through by the
        // fallback area, then the record fails, so the always expectation of that site is
        // lookupMessage.
        s.push_back({"fault definition clashing by letter case", WithFault,
                     [](World &w) {
                         return w.Call([&] {
                             const FaultDefinition *d = AddFaultDefinition(&w.B(), "F1", 1, 3, 5, 9, kTexts, kBytes);
                             w.Returned(d);
                             w.Log("define", d);
                         });
                     },
                     clean,
                     {{"lookup's case-clash message", clean, lookupMessage, {}},
                      {"definition record", lookupMessage, {}, Ends(Unchanged(), "", "", Clash("F1", "f1"))},
                      {"name copy", lookupMessage, {}, Ends(Unchanged(), "", "", Clash("F1", "f1"))},
                      {"path copy", lookupMessage, {}, Ends(Unchanged(), "", "", Clash("F1", "f1"))},
                      {"add's case-clash message", clean, {}, Ends(Unchanged(), "", "", Clash("F1", "f1"))}}});
    }
    const std::string actionFailed = "Failed to create global fault action";
    // AddFaultAction gives nothing to log, so success shows in the snapshot alone: the entry and
    // the block's userData both show the copied path.
    s.push_back({"fault action on an empty model", Nothing,
                 [](World &w) { return w.Call([&] { AddFaultAction(&w.B(), "act"); }); },
                 Gives("", "", "",
                       Kept("registry count=1 deleting=0\nfault_action act: 'model/B'\n"
                            "userData model/B: 'model/B' registered\n")),
                 {{"path copy", Gives("", "", "", Unchanged()), {}, {}},
                  // The registry refuses the action: the copy is released and
                  // the block's userData left as it was.
                  {"root", Gives("", actionFailed, kRootFailed + kDumpNone, Unchanged()), {}, {}},
                  {"entry", Gives("", actionFailed, kEntryFailed + Dump(0) + Dump(0), Left("registry count=0 deleting=0\n")),
                   {},
                   Ends(Left("registry count=0 deleting=0\n"))}}});
    {
        Expect clean = Gives("remove = 0\n", Clash("ACT", "act"), "", Unchanged());
        // Removing a fault action goes by exact letter case: ACT is reported as a clash and act
        // stays, whereas RemoveDataReference takes ALPHA for alpha.
        s.push_back({"fault action removed by another letter case",
                     [](World &w) { w.Call([&] { AddFaultAction(&w.A(), "act"); }); },
                     [](World &w) { return w.Call([&] { w.Log("remove", RemoveFaultAction(&w.B(), "ACT")); }); },
                     clean, {MessageSite("case-clash message", clean)}});
    }
    {
        Expect clean = Gives("",
                             "Attempt to create a fault action using an existing name: act\nAnother block uses this "
                             "name: \"model/A\"\nPlease ensure that all fault actions use unique names.",
                             "", Unchanged());
        // The refusal comes before the path is copied, so the message buffer is the one site.
        s.push_back({"fault action under a used name", [](World &w) { w.Call([&] { AddFaultAction(&w.A(), "act"); }); },
                     [](World &w) { return w.Call([&] { AddFaultAction(&w.B(), "act"); }); }, clean,
                     {MessageSite("existing-name message", clean)}});
    }
    return s;
}

std::vector<Scenario> StructScenarios() {
    std::vector<Scenario> s;
    const std::string s1Only = "data_ref s1: model/A class=1 aux=0,0 value=none\n";
    // Five allocations, from the inside out: instance, container, declaration, list record, then
    // the registry entry. The root is there already because of s1. A failed entry prints two dumps
    // of count 1, as it does for the fault definitions.
    s.push_back({"first structure instance of a model",
                 [](World &w) { w.Call([&] { CreateDataRef(&w.A(), "s1", nullptr, kStorageConstant, 0, 0); }); },
                 [](World &w) {
                     return w.Call([&] { w.Log("add", AddStructInstance(&w.B(), "S", "C", "s1", DataRef(w, "s1"))); });
                 },
                 Gives("add = record\n", "", "",
                       Kept("registry count=2 deleting=0\nstructs structList: S{C class=1 count=1: s1->s1}\n" + s1Only)),
                 // The records are had before the list is made: every failure
                 // leaves the list and the registry as they were.
                 {{"instance", Gives("add = null\n", "", "", Unchanged()), {}, {}},
                  {"container", Gives("add = null\n", "", "", Unchanged()), {}, {}},
                  {"declaration", Gives("add = null\n", "", "", Unchanged()), {}, {}},
                  {"list record", Gives("add = null\n", "", "", Unchanged()), {}, {}},
                  {"list entry",
                   Gives("add = null\n", "Failed to create global struct instance", kEntryFailed + Dump(1) + Dump(1),
                         Unchanged()),
                   {},
                   {}}}});
    const std::string refs = "data_ref s2: model/A class=2 aux=0,0 value=none\n" + s1Only;
    // The container's class wins: s2 had class 2 and is changed to 1 in the data reference itself.
    // That is a printed warning, not an error, and errorStatus stays empty. S and C exist, so the
    // instance is the one allocation; when it fails, s2 keeps class 2 and no warning is printed.
    s.push_back({"instance joining a container of another storage class", WithStructList,
                 [](World &w) {
                     return w.Call([&] { w.Log("add", AddStructInstance(&w.B(), "S", "C", "s2", DataRef(w, "s2"))); });
                 },
                 Gives("add = record\n", "",
                       "WARNING : Storage Type (2) does not match other instances of the same structure (1).  Data "
                       "Store will be set to 1\n",
                       Kept("registry count=3 deleting=0\nstructs structList: S{C class=1 count=2: s1->s1 s2->s2}\n"
                            "data_ref s2: model/A class=1 aux=0,0 value=none\n" +
                            s1Only)),
                 {{"instance", Gives("add = null\n", "", "", Unchanged()), {}, {}}}});
    // T is new, so it needs a container and a declaration, but the list and its registry entry are
    // reused. The declaration goes in after S, the other way round from the registry's
    // newest-first order.
    s.push_back({"new declaration in a list", WithStructList,
                 [](World &w) {
                     return w.Call([&] { w.Log("add", AddStructInstance(&w.B(), "T", "D", "s2", DataRef(w, "s2"))); });
                 },
                 Gives("add = record\n", "", "",
                       Kept("registry count=3 deleting=0\nstructs structList: S{C class=1 count=1: s1->s1} "
                            "T{D class=2 count=1: s2->s2}\n" +
                            refs)),
                 {{"instance", Gives("add = null\n", "", "", Unchanged()), {}, {}},
                  {"container", Gives("add = null\n", "", "", Unchanged()), {}, {}},
                  {"declaration", Gives("add = null\n", "", "", Unchanged()), {}, {}}}});
    {
        // One over the limit of 79. The length is refused before an instance is allocated, as the
        // single site shows.
        const std::string name(80, 'n');
        Expect clean = Gives("add = null\n",
                             "\nStructure instance name is too long: " + name + "\nThe maximum length is 79 characters",
                             "", Unchanged());
        s.push_back({"structure instance name of 80 characters", WithStructList,
                     [name](World &w) {
                         return w.Call([&] { w.Log("add", AddStructInstance(&w.B(), "S", "C", name.c_str(), DataRef(w, "s2"))); });
                     },
                     clean, {MessageSite("long-name message", clean)}});
    }
    // Frees more than the list: the reference s1, used by an instance, goes too, while s2, in no
    // structure, stays. The count falls from 3 to 1.
    s.push_back({"release of the structure list", WithStructList,
                 [](World &w) { return w.Call([&] { FreeStructList(&w.B()); }); },
                 Gives("", "", "", Kept("registry count=1 deleting=1\ndata_ref s2: model/A class=2 aux=0,0 value=none\n")),
                 {}});
    return s;
}

// A model's definitions made in one method of one block: its target, its
// data reference with a value, and that data reference as a structure
// instance. The block stops at the first operation that fails.
std::vector<Scenario> SequenceScenarios() {
    std::vector<Scenario> s;
    const std::string target = "target_def target_def: model/B kind=1\n";
    const std::string gain = "data_ref gain: model/B class=1 aux=0,0 value=double 1x1\n";
    const std::string list = "structs structList: S{C class=1 count=1: gain->gain}\n";
    // The states that finished steps leave behind. A fault in a later step does not undo the
    // earlier ones, and a second run on the same model would meet its own target definition as a
    // duplicate, hence Kept and a fresh model.
    const std::string afterTarget = "registry count=1 deleting=0\n" + target;
    const std::string afterGain = "registry count=2 deleting=0\n" + gain + target;
    s.push_back(
        {"target, data reference and structure instance in one method", Nothing,
         [](World &w) {
             mxArray *value = mxCreateDoubleScalar(1.0);
             CallReport r = w.Call([&] {
                 BlockRecord *b = &w.B();
                 const TargetDefinition *t = AddTargetDefinition(b, 1);
                 w.Log("target", t);
                 // Returning early keeps the later lines out of the results: a failed target logs
                 // target = null and nothing about the reference or the structure.
                 if (t == nullptr) return;
                 DataRefRecord *d = CreateDataRef(b, "gain", value, kStorageConstant, 0, 0);
                 w.Log("create", d);
                 if (d == nullptr) return;
                 w.Log("add", AddStructInstance(b, "S", "C", "gain", d));
             });
             mxDestroyArray(value);
             return r;
         },
         Gives("target = record\ncreate = record\nadd = record\n", "", "",
               Kept("registry count=3 deleting=0\n" + list + gain + target)),
         {{"target record", Gives("target = null\n", "", "", Unchanged()), {}, {}},
          {"target root", Gives("target = null\n", "", kRootFailed, Unchanged()), {}, {}},
          {"target entry", Gives("target = null\n", "", kEntryFailed + Dump(0), Left("registry count=0 deleting=0\n")), {},
           Ends(Left("registry count=0 deleting=0\n"))},
          {"data reference record", Gives("target = record\ncreate = null\n", "", "", Kept(afterTarget)), {},
           Ends(Kept(afterTarget), "target = record\n")},
          {"value copy", Gives("target = record\ncreate = null\n", "", "", Kept(afterTarget)), {},
           Ends(Kept(afterTarget), "target = record\n")},
          {"data reference entry", Gives("target = record\ncreate = null\n", "", kEntryFailed + Dump(1), Kept(afterTarget)),
           {}, Ends(Kept(afterTarget), "target = record\n")},
          {"instance", Gives("target = record\ncreate = record\nadd = null\n", "", "", Kept(afterGain)), {},
           Ends(Kept(afterGain), "target = record\ncreate = record\n")},
          {"container", Gives("target = record\ncreate = record\nadd = null\n", "", "", Kept(afterGain)), {},
           Ends(Kept(afterGain), "target = record\ncreate = record\n")},
          {"declaration", Gives("target = record\ncreate = record\nadd = null\n", "", "", Kept(afterGain)), {},
           Ends(Kept(afterGain), "target = record\ncreate = record\n")},
          {"list record", Gives("target = record\ncreate = record\nadd = null\n", "", "", Kept(afterGain)), {},
           Ends(Kept(afterGain), "target = record\ncreate = record\n")},
          {"list entry",
           Gives("target = record\ncreate = record\nadd = null\n", "Failed to create global struct instance",
                 kEntryFailed + Dump(2) + Dump(2), Kept(afterGain)),
           {}, Ends(Kept(afterGain), "target = record\ncreate = record\n")}}});
    return s;
}

std::vector<Scenario> ParameterScenarios() {
    std::vector<Scenario> s;
    {
        Expect clean = Gives("access = 0\n", "\nRead Level (5) must be <= Write Level (3) for proper access.", "",
                             Unchanged());
        // Read level 5 lies above write level 3, so the rule does not hold and the result is 0.
        s.push_back({"access levels refused", Nothing,
                     [](World &w) { return w.Call([&] { w.Log("access", CheckAccessLevels(&w.B(), 5, 3)); }); }, clean,
                     {MessageSite("access message", clean)}});
    }
    // A dialog parameter of the block, made outside the call as the host does.
    auto withParameter = [](World &w, mxArray *parameter, const std::function<void()> &body) {
        // A local array, so the record may point at it just for the length of the call; the lines
        // after the call clear the pointer and the count before it goes out of scope. This happens
        // for an ended call as well, since w.Call returns in that case too.
        const mxArray *params[1] = {parameter};
        w.B().params = params;
        w.B().paramCount = 1;
        CallReport r = w.Call([&] {
            const char *text = GetStringParameter(&w.B(), 0);
            // The quotes keep an empty text apart from a missing one: text = '' against text =
            // null.
            w.Log(text == nullptr ? std::string("text = null") : "text = '" + std::string(text) + "'");
            // Runs after the parameter has been read, within the same call; the scenarios here
            // pass an empty body.
            body();
        });
        w.B().params = nullptr;
        w.B().paramCount = 0;
        mxDestroyArray(parameter);
        return r;
    };
    const std::string noMemory = "Could not allocate memory for string parameter";
    s.push_back({"string parameter of two rows", Nothing,
                 [withParameter](World &w) {
                     // Two rows of three characters. With the data stored by columns the first row
                     // is abc and the second xyz, and the expected text is the first row alone.
                     const mwSize dims[2] = {2, 3};
                     mxArray *chars = mxCreateCharArray(2, dims);
                     mxChar *c = static_cast<mxChar *>(mxGetData(chars));
                     const char text[] = "axbycz";  // column order: a, x, b, y, c, z
                     for (int i = 0; i < 6; ++i) c[i] = static_cast<mxChar>(text[i]);
                     // Losing the text's memory once gives an empty text, which takes a second
                     // allocation; when that fails as well, the result is null with noMemory in
                     // errorStatus.
                     return withParameter(w, chars, [] {});
                 },
                 Gives("text = 'abc'\n", "", "", Unchanged()),
                 {{"text", Gives("text = ''\n", "", "", Unchanged()),
                   Gives("text = null\n", noMemory, noMemory + ": 0\n", Unchanged()), {}}}});
    // 97, 98 and 99 are the character codes of a, b and c, yet a sparse array of either type is
    // not read as text: the result is an empty string. That string is itself allocated, with
    // nothing to fall back on, so one failure is enough for null.
    for (const bool logical : {false, true}) {
        s.push_back({std::string("string parameter that is sparse ") + (logical ? "logical" : "double"), Nothing,
                     [withParameter, logical](World &w) {
                         return withParameter(w, Sparse(2, 2, {97, 0, 98, 99}, logical), [] {});
                     },
                     Gives("text = ''\n", "", "", Unchanged()),
                     {{"empty text", Gives("text = null\n", noMemory, noMemory + ": 0\n", Unchanged()), {}, {}}}});
    }
    {
        // Table data is read as its full list of values: sparse tables are refused.
        const std::string m1 = "\nTable data must be a 1-D numeric vector with at least 2 values\n";
        const std::string m2 = "\nTable data must be a 2-D numeric matrix with at least 2 rows and 2 columns\n";
        // The vector has three values and the matrix two full rows and columns, so size and shape
        // would pass and sparseness is what refuses them. The message is set without an
        // allocation, hence no sites.
        s.push_back({"sparse 1-D table refused", Nothing,
                     [](World &w) {
                         mxArray *vector = Sparse(1, 3, {1, 0, 3});
                         CallReport r = w.Call([&] { w.Log("table", CheckTable1D(&w.B(), vector)); });
                         mxDestroyArray(vector);
                         return r;
                     },
                     Gives("table = 0\n", m1, "", Unchanged()), {}});
        s.push_back({"sparse 2-D table refused", Nothing,
                     [](World &w) {
                         mxArray *matrix = Sparse(2, 2, {1, 2, 3, 4});
                         CallReport r = w.Call([&] { w.Log("table", CheckTable2D(&w.B(), matrix)); });
                         mxDestroyArray(matrix);
                         return r;
                     },
                     Gives("table = 0\n", m2, "", Unchanged()), {}});
    }
    // Treated like the sparse arrays: not a character array, so an empty text from one allocation.
    s.push_back({"string parameter that is a number", Nothing,
                 [withParameter](World &w) { return withParameter(w, mxCreateDoubleScalar(1.0), [] {}); },
                 Gives("text = ''\n", "", "", Unchanged()),
                 {{"empty text", Gives("text = null\n", noMemory, noMemory + ": 0\n", Unchanged()), {}, {}}}});
    return s;
}

std::vector<Scenario> PluginScenarios() {
    std::vector<Scenario> s;
    // Expected non-zero words of the size vector. The two kinds differ in words 2 and 3: a request
    // block has 1 in word 2, the other kind has 2 in word 3. Word 31 is added by the scenarios, as
    // it is 3 for a host query and 2 for one from the prompt.
    const std::string req = "2=1 6=1 7=1 19=5200229 23=572535072";
    const std::string rep = "3=2 6=1 7=1 19=5200229 23=572535072";
    for (const char *name : test::kSecurityBlocks) {
        const bool request = test::IsRequestBlock(name);
        const std::string words = request ? req : rep;
        // A std::string the lambdas can capture by value, as they run long after this loop has
        // finished.
        const std::string plugin = name;
        // The query fills in the host block's record before it makes the vector. A failed vector
        // therefore still leaves the state of the clean run, with its sizes and slots=8, and
        // Clean(true) has the query repeated on that same block.
        s.push_back({std::string("host size query of ") + name,
                     [plugin](World &w) {
                         w.AddPluginBlock("b", test::Deliverable(plugin), mxCreateDoubleScalar(1.0));
                     },
                     [](World &w) { return HostSizeQuery(w, *w.host().blocks().front()); },
                     Gives("sizes = " + words + " 31=3\n", "", "",
                           Left("registry none\nhost registry none\nhost block m/b: sizes " + words + " 31=3 slots=8\n")),
                     // The record is declared; only the vector is missing.
                     {{"sizes vector", Gives("sizes = none\n", "", "", Clean(true)), {}, Ends(Clean(true))}}});
        // From the prompt the record, its parameter list and its ports are
        // one block of the call's memory.
        s.push_back({std::string("prompt size query of ") + name + " with its parameter", Nothing,
                     [plugin](World &w) { return PromptSizeQuery(w, plugin, 1); },
                     Gives("sizes = " + words + " 31=2\n", "", "", Unchanged()),
                     {{"record", Gives("sizes = none\n", "", "", Unchanged()), {}, {}},
                      {"sizes vector", Gives("sizes = none\n", "", "", Unchanged()), {}, {}}}});
    }
    // Sparse arguments at the prompt: a sparse [0; marker] or [address;
    // marker] is no record-pointer vector, a sparse 0 is FLAG 0, a sparse
    // parameter is a parameter. Each is the prompt query with its parameter.
    {
        const std::string words = req + " 31=2";
        // The same two sites serve the three scenarios below, because a sparse argument changes
        // neither the result nor the allocations of the query.
        const std::vector<Site> sites = {{"record", Gives("sizes = none\n", "", "", Unchanged()), {}, {}},
                                         {"sizes vector", Gives("sizes = none\n", "", "", Unchanged()), {}, {}}};
        const std::string plugin = "kestovar_sfun_ccp_sec_req_cal";
        s.push_back({"prompt size query with a sparse second argument", Nothing,
                     [plugin](World &w) {
                         return PromptSizeQueryWith(w, *test::Deliverable(plugin), Sparse(2, 1, {0, 5200229.0}), mxCreateDoubleScalar(0.0),
                                                    {mxCreateDoubleScalar(1.0)});
                     },
                     Gives("sizes = " + words + "\n", "", "", Unchanged()), sites});
        // Room for one element and none stored, so the value of the array is 0.
        s.push_back({"prompt size query with a sparse FLAG", Nothing,
                     [plugin](World &w) {
                         return PromptSizeQueryWith(w, *test::Deliverable(plugin), mxCreateDoubleMatrix(0, 0, mxREAL),
                                                    mxCreateSparse(1, 1, 1, mxREAL), {mxCreateDoubleScalar(1.0)});
                     },
                     Gives("sizes = " + words + "\n", "", "", Unchanged()), sites});
        s.push_back({"prompt size query with a sparse parameter", Nothing,
                     [plugin](World &w) {
                         return PromptSizeQueryWith(w, *test::Deliverable(plugin), mxCreateDoubleMatrix(0, 0, mxREAL),
                                                    mxCreateDoubleScalar(0.0), {Sparse(2, 1, {0, 5200229.0})});
                     },
                     Gives("sizes = " + words + "\n", "", "", Unchanged()), sites});
    }
    // Words 2 and 6, present when the parameter is given, are missing here. The warning is printed
    // before the vector is made, so it also appears when that allocation fails or ends the call,
    // but not when the record fails.
    s.push_back({"prompt size query without the parameter", Nothing,
                 [](World &w) { return PromptSizeQuery(w, "kestovar_sfun_ccp_sec_req_cal", 0); },
                 Gives("sizes = 7=1 19=5200229 23=8192\n", "", "Warning: Incorrect parameter count\n\n", Unchanged()),
                 {{"record", Gives("sizes = none\n", "", "", Unchanged()), {}, {}},
                  {"sizes vector", Gives("sizes = none\n", "", "Warning: Incorrect parameter count\n\n", Unchanged()), {},
                   Ends(Unchanged(), "", "Warning: Incorrect parameter count\n\n")}}});
    // More ports than the record has room for: each list is a block of its
    // own, and a list that cannot be had leaves its count undeclared.
    s.push_back({"prompt size query of a block with more ports than the record holds", Nothing,
                 [](World &w) {
                     // Gives five input and six output ports, seen as 3=5 and 2=6. If one list
                     // fails once, its word is missing and the rest stands; if the failures go on,
                     // the sizes vector fails too and there is no result.
                     return PromptSizeQuery(w, *test::TestPlugin(kProbeA), {mxCreateString("ports 5 6")});
                 },
                 Gives("sizes = 2=6 3=5 6=1 7=1 19=5200229 23=8192 31=2\n", "", "", Unchanged()),
                 {{"record", Gives("sizes = none\n", "", "", Unchanged()), {}, {}},
                  {"input port list", Gives("sizes = 2=6 6=1 7=1 19=5200229 23=8192 31=2\n", "", "", Unchanged()), Gives("sizes = none\n", "", "", Unchanged()), {}},
                  {"output port list", Gives("sizes = 3=5 6=1 7=1 19=5200229 23=8192 31=2\n", "", "", Unchanged()), Gives("sizes = none\n", "", "", Unchanged()), {}},
                  {"sizes vector", Gives("sizes = none\n", "", "", Unchanged()), {}, {}}}});

    // The answer to flag 108 is a message in errorStatus, set without an allocation. The size
    // query in the setup comes first because the call by flag works on the record it filled in.
    s.push_back({"method call by flag after the host's size query",
                 [](World &w) {
                     w.AddPluginBlock("b", test::Deliverable("kestovar_sfun_ccp_sec_rep_cal"), mxCreateDoubleScalar(1.0))
                         .SizeQuery();
                 },
                 [](World &w) { return FlagCall(w, *w.host().blocks().front(), 108); },
                 Gives("",
                       "To have nonsampled zero crossings, you must define MDL_ZERO_CROSSINGS and have a "
                       "mdlZeroCrossings routine",
                       "", Unchanged()),
                 {}});

    // Registry commands through two plug-ins, each with its own library.
    const std::string probes = "host block m/p1: sizes 6=1 7=1 19=5200229 23=8192 31=3 slots=6\n"
                               "host block m/p2: sizes 6=1 7=1 19=5200229 23=8192 31=3 slots=6\n";
    // The snapshot has two parts: the registry of the World's own model, which stays absent, and
    // that of the host model, marked with the host prefix. The probe prints its result after the
    // registry's messages, so a failed entry reads as the message, the dump and then the line
    // ending in 0.
    s.push_back({"first entry of a model through a plug-in",
                 [](World &w) {
                     Probe(w, kProbeA, "p1", "add resource CAN1");
                     Probe(w, kProbeB, "p2", "dump");
                 },
                 [](World &w) { return ProbeStep(w, "p1"); },
                 Gives("", "", "add resource CAN1 -> 2\n",
                       Kept("registry none\nhost registry count=1 deleting=0\nhost resource CAN1: m/p1\n" + probes)),
                 {{"root", Gives("", "", kRootFailed + "add resource CAN1 -> 0\n", Unchanged()), {}, {}},
                  {"entry",
                   Gives("", "", kEntryFailed + Dump(0) + "add resource CAN1 -> 0\n",
                         Left("registry none\nhost registry count=0 deleting=0\n" + probes)),
                   {},
                   Ends(Left("registry none\nhost registry count=0 deleting=0\n" + probes))}}});
    const std::string alpha = "host registry count=1 deleting=0\nhost vardec alpha: m/p1\n";
    s.push_back({"VarDec name through the other plug-in",
                 [](World &w) {
                     // The step of p1 is run during setup, so alpha and the root come from the
                     // first plug-in's library. The second library finds that root and allocates
                     // one entry, whose failure dumps a count of 1.
                     ProbeStep(w, Probe(w, kProbeA, "p1", "vardec alpha").name());
                     Probe(w, kProbeB, "p2", "vardec beta");
                 },
                 [](World &w) { return ProbeStep(w, "p2"); },
                 Gives("", "", "vardec beta -> 0\n",
                       Kept("registry none\nhost registry count=2 deleting=0\nhost vardec beta: m/p2\n"
                            "host vardec alpha: m/p1\n" +
                            probes)),
                 {{"entry", Gives("", "", kEntryFailed + Dump(1) + "vardec beta -> 1\n", Unchanged()), {}, {}}}});
    {
        Expect clean = Gives("", "\nKey already held.\nAnother block was found at: \"m/p1\"",
                             "claim resource CAN1 -> 1\n", Unchanged());
        // p1 holds the key through the first plug-in, and the second plug-in's claim is refused
        // with the holder's path, m/p1.
        s.push_back({"claim through the other plug-in of a held key",
                     [](World &w) {
                         ProbeStep(w, Probe(w, kProbeA, "p1", "add resource CAN1").name());
                         Probe(w, kProbeB, "p2", "claim resource CAN1");
                     },
                     [](World &w) { return ProbeStep(w, "p2"); }, clean, {MessageSite("holder message", clean)}});
    }
    return s;
}

const std::vector<Scenario> &AllScenarios() {
    static const std::vector<Scenario> all = [] {
        std::vector<Scenario> scenarios;
        // A new group of scenarios takes part once its function is in this list; the order here is
        // the order in which the tests are made.
        for (auto group : {RegistryScenarios, NameScenarios, DataRefScenarios, IOScenarios, TargetScenarios,
                           FaultScenarios, StructScenarios, SequenceScenarios, ParameterScenarios, PluginScenarios}) {
            for (Scenario &scenario : group()) scenarios.push_back(std::move(scenario));
        }
        return scenarios;
    }();
    return all;
}

// ---------------------------------------------------------------------------
// The sweep

struct Figures {
    std::size_t scenarios = 0;
    std::uint64_t sites = 0;
    // Counts clean, faulted and repeated runs. A scenario with n sites comes to 6n + 4: one clean
    // run, and per mode two runs for each site and one that meets no fault; n = 2 gives 16.
    std::uint64_t runs = 0;
};

// Shared by the tests of the process. GoogleTest runs them one after another, so plain counters
// are enough.
Figures &Totals() {
    static Figures totals;
    return totals;
}

const char *ModeName(FailureMode mode) {
    switch (mode) {
    case FailureMode::kOnce: return "once";
    case FailureMode::kAlways: return "always";
    case FailureMode::kEndCall: return "end call";
    }
    // Reached just for a value outside the cases above; it gives the function a result on that
    // path too.
    return "?";
}

// Drives one scenario. CleanRun comes first and fills clean_, which FaultedRun and
// ExpectRerunSucceeds compare against. The clean run and each faulted run get a World of their
// own, with the live counts taken before it is made and checked after it is gone.
class Sweep : public ::testing::TestWithParam<Scenario> {
protected:
    const Scenario &scenario() const { return GetParam(); }

    // The one way to the scenario's run function, which keeps the run count complete.
    CallReport RunOnce(World &w) {
        ++figures_.runs;
        return scenario().run(w);
    }

    // Runs the scenario again, without a fault: it gives what a clean run gives.
    void ExpectRerunSucceeds(World &w, const std::string &where) {
        // Must be called with no fault armed on the World. Report and snapshot both have to match
        // the clean run's, so what the failure left has to merge into the finished state: an empty
        // root, for example, becomes the root of the new entry.
        const CallReport again = RunOnce(w);
        EXPECT_EQ(Render(again), Render(clean_.report)) << where << ": run again";
        EXPECT_EQ(w.Snapshot(), clean_.after) << where << ": run again";
        w.ExpectConsistent(where + ", run again");
    }

    // Every block and array live before the world was made is live after it
    // is gone, and nothing else.
    void ExpectNoLeak(std::size_t blocks, std::size_t arrays, const std::string &where) {
        // Compares with the counts taken beforehand, so memory that was live already does not
        // count against the scenario.
        EXPECT_EQ(platform::LiveBlockCount(), blocks) << where << ": blocks left live";
        EXPECT_EQ(platform::LiveArrayCount(), arrays) << where << ": arrays left live";
    }

    void CleanRun() {
        const std::size_t blocks = platform::LiveBlockCount();
        const std::size_t arrays = platform::LiveArrayCount();
        {
            // The inner scope destroys the World before the leak check, which would otherwise
            // count what the World still owns.
            World w;
            scenario().setup(w);
            clean_.before = w.Snapshot();
            // Taken after setup, so the difference is the run's own allocations, the number the
            // test compares with the length of the site list.
            const std::uint64_t start = w.CallAllocations();
            clean_.report = RunOnce(w);
            clean_.allocations = w.CallAllocations() - start;
            clean_.after = w.Snapshot();
            EXPECT_EQ(Render(clean_.report), Render(ReportOf(scenario().clean))) << "clean run";
            ExpectState(scenario().clean.state, clean_.before, clean_.after, "clean run");
            w.ExpectConsistent("clean run");
            // Comes after the snapshot and the consistency check, which look at what the run left
            // in place.
            w.ReleaseEverything();
        }
        ExpectNoLeak(blocks, arrays, "clean run");
    }

    // For kClean the comparison is with clean_.after, so CleanRun must have stored it by then. The
    // clean expectations of the scenarios use the other two kinds.
    void ExpectState(const State &state, const std::string &before, const std::string &after, const std::string &where) {
        switch (state.kind) {
        case State::kUnchanged: EXPECT_EQ(after, before) << where << ": the model changed"; break;
        case State::kClean: EXPECT_EQ(after, clean_.after) << where << ": not the state of a clean run"; break;
        case State::kLiteral: EXPECT_EQ(after, state.text) << where; break;
        }
    }

    // One run with the fault; false when the run met no fault.
    bool FaultedRun(Fault fault) {
        const std::string where = scenario().name + ", " + ModeName(fault.mode) + ", allocation " + std::to_string(fault.k);
        const std::size_t blocks = platform::LiveBlockCount();
        const std::size_t arrays = platform::LiveArrayCount();
        bool met = false;
        {
            World w;
            scenario().setup(w);
            const std::string before = w.Snapshot();
            // Armed after setup and snapshot, so allocation 1 is the first of the run itself.
            // Whether the fault was met is read right after the run, and the fault is disarmed
            // before the checks and the second run, which must not fail.
            w.Arm(fault);
            const CallReport report = RunOnce(w);
            met = w.FaultMet();
            w.Disarm();
            const std::string after = w.Snapshot();
            w.ExpectConsistent(where);
            if (!met) {
                // A run may miss the fault just at k one past the last site. With two sites that
                // is k = 3; missing it at 2 means that the run allocated less than the list says.
                EXPECT_EQ(fault.k, scenario().sites.size() + 1) << where << ": the fault was not met";
                EXPECT_EQ(Render(report), Render(clean_.report)) << where;
                EXPECT_EQ(after, clean_.after) << where;
            } else if (fault.k > scenario().sites.size()) {
                // The site list is shorter than the run's allocations. The report and the snapshot
                // are printed in full, which is what an entry for the new site needs.
                ADD_FAILURE() << where << ": an allocation site the scenario does not list\nreport:\n"
                              << Render(report) << "state:\n" << after;
            } else {
                // k counts from 1 and the list from 0; the branches above have ruled out a k past
                // its end.
                const Site &site = scenario().sites[fault.k - 1];
                const std::string at = where + " (" + site.what + ")";
                // Fills the gaps of a site: always falls back to once, and end to Ends(). A site
                // with both left empty thus expects the same in the first two modes, and in the
                // third an ended call with the model unchanged.
                const Expect expect = fault.mode == FailureMode::kOnce     ? site.once
                                      : fault.mode == FailureMode::kAlways ? site.always.value_or(site.once)
                                                                           : site.end.value_or(Ends());
                EXPECT_EQ(Render(report), Render(ReportOf(expect))) << at;
                ExpectState(expect.state, before, after, at);
                // A state marked Kept holds definitions that a second run would find taken, so
                // that run goes to a fresh World with the same setup. Both worlds then live side
                // by side, and both are gone before the leak check.
                if (expect.state.rerunInPlace) {
                    ExpectRerunSucceeds(w, at);
                } else {
                    World fresh;
                    scenario().setup(fresh);
                    ExpectRerunSucceeds(fresh, at + ", on a fresh model");
                    fresh.ReleaseEverything();
                }
            }
            w.ReleaseEverything();
        }
        ExpectNoLeak(blocks, arrays, where);
        return met;
    }

    struct {
        CallReport report;
        // The snapshot between setup and run, which a clean run with the state Unchanged must
        // reproduce.
        std::string before;
        std::string after;
        std::uint64_t allocations = 0;
    } clean_;
    Figures figures_;
};

TEST_P(Sweep, EveryAllocationFailureLeavesAConsistentModel) {
    CleanRun();
    // Not fatal, so after a mismatch the faulted runs still go ahead and show which allocation is
    // extra or missing.
    EXPECT_EQ(clean_.allocations, scenario().sites.size()) << "allocation sites of a clean run";
    for (FailureMode mode : {FailureMode::kOnce, FailureMode::kAlways, FailureMode::kEndCall}) {
        // The loop has no bound of its own: it ends when a run meets no fault. The assertion stops
        // a scenario that goes on meeting faults beyond its list. With two sites, an unlisted
        // third allocation is reported at k = 3, and the test stops at k = 4.
        for (std::uint64_t k = 1;; ++k) {
            ASSERT_LE(k, scenario().sites.size() + 1) << ModeName(mode) << ": the fault is met beyond every site";
            if (!FaultedRun(Fault{k, mode})) break;
        }
    }
    figures_.scenarios = 1;
    figures_.sites = clean_.allocations;
    // Not reached when the assertion in the loop has left the test early, so the totals cover the
    // scenarios swept to the end.
    Totals().scenarios += figures_.scenarios;
    Totals().sites += figures_.sites;
    Totals().runs += figures_.runs;
    std::cout << "sweep: " << scenario().name << ": " << figures_.sites << " allocation sites, " << figures_.runs
              << " runs\n";
}

// Makes a name GoogleTest accepts: characters other than letters and digits are dropped, and a
// lower-case letter after them is raised. The name first entry of a model becomes
// FirstEntryOfAModel, and I/O definition becomes IODefinition.
std::string TestName(const ::testing::TestParamInfo<Scenario> &info) {
    std::string name;
    bool upper = true;
    for (char c : info.param.name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            // Capitals and digits pass as they are. A digit also clears the flag, so 9lives would
            // stay 9lives and not become 9Lives.
            name += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

// Makes one test per scenario, its name ending in the text from TestName, so a single scenario can
// be picked with a GoogleTest filter.
INSTANTIATE_TEST_SUITE_P(Scenarios, Sweep, ::testing::ValuesIn(AllScenarios()), TestName);

// The figures of the whole sweep, when one process ran more than one scenario.
class SweepFigures : public ::testing::Environment {
public:
    void TearDown() override {
        const Figures &t = Totals();
        // The figures of a single scenario are already on its own line.
        if (t.scenarios < 2) return;
        std::cout << "sweep: " << t.scenarios << " scenarios, " << t.sites << " allocation sites, " << t.runs
                  << " runs, 3 failure modes\n";
    }
};

// Registered while the program's static objects are initialised, before the tests are run.
// GoogleTest takes ownership of the environment and deletes it, so nothing here may.
const ::testing::Environment *const kFigures = ::testing::AddGlobalTestEnvironment(new SweepFigures);

}  // namespace
}  // namespace kestovar::sweep
