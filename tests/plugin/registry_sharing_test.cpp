// One registry per model, whichever plug-in a block comes from: two probe
// plug-ins, built from the same sources under two names and each carrying its
// own copy of the block-support library, are loaded into one model, and what
// a block of one adds, a block of the other finds, claims and removes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "sim/model.h"

namespace {

using kestovar::sim::Block;
using kestovar::sim::MethodOutcome;
using kestovar::sim::Model;
using kestovar::sim::Plugin;
using kestovar::sim::kPluginSuffix;
using kestovar::sim::Route;

// The directory comes from a build-time macro and kPluginSuffix completes the file name, so the
// probes have to be built into that directory before the tests run.
std::shared_ptr<Plugin> LoadProbe(const std::string &name) {
    return Plugin::Load(std::string(KESTOVAR_TEST_PLUGIN_DIR) + "/" + name + kPluginSuffix);
}

// Streams the address as an integer in bare hex digits with no 0x prefix, the form in which the
// registry's dump is expected to print pointers; streaming the pointer itself would leave the form
// to the standard library.
std::string Hex(const void *pointer) {
    std::ostringstream out;
    out << std::hex << reinterpret_cast<std::uintptr_t>(pointer);
    return out.str();
}

// GoogleTest builds a new fixture for each test, so each starts with a new model. The plug-in
// handles are declared before the model: members are destroyed in reverse order, so the model and
// its blocks go while both handles still hold their libraries.
class RegistrySharingTest : public ::testing::Test {
protected:
    // A block of `plugin` whose dialog parameter is `command`, sized.
    Block &Probe(const std::shared_ptr<Plugin> &plugin, const std::string &name, const std::string &command) {
        Block &block = model.AddBlock(name, plugin);
        block.AddParameter(mxCreateString(command.c_str()));
        // A non-fatal check, because ASSERT cannot be used in a function that returns a value; a
        // block that failed to size is still handed back.
        const MethodOutcome sized = block.SizeQuery();
        EXPECT_FALSE(sized.error) << name << ": " << sized.error.value_or("");
        return block;
    }
    // Runs the block's command once, as an outputs step of the host.
    MethodOutcome Run(Block &block, Route route = Route::kSlots) {
        // Checks just that the call returned normally. outcome.error is left to the caller,
        // because refused claims are expected to set it.
        MethodOutcome outcome = block.Outputs(0, route);
        EXPECT_FALSE(outcome.endedCall) << block.path();
        return outcome;
    }

    std::shared_ptr<Plugin> a = LoadProbe("kestovar_registry_probe_a");
    std::shared_ptr<Plugin> b = LoadProbe("kestovar_registry_probe_b");
    Model model{"model"};
};

TEST_F(RegistrySharingTest, EachPlugInCarriesItsOwnLibrary) {
    const std::string fromA = Run(Probe(a, "which_a", "library")).printed;
    const std::string fromB = Run(Probe(b, "which_b", "library")).printed;
    // rfind with position 0 is a prefix test. With the same prefix on both texts, the inequality
    // below must come from what follows it.
    ASSERT_EQ(fromA.rfind("library ", 0), 0u) << fromA;
    ASSERT_EQ(fromB.rfind("library ", 0), 0u) << fromB;
    EXPECT_NE(fromA, fromB) << "both plug-ins reached one copy of the library";
}

TEST_F(RegistrySharingTest, WhatOnePlugInAddsTheOtherFindsClaimsAndRemoves) {
    Block &adder = Probe(a, "adder", "add io_def speed");
    Block &finder = Probe(b, "finder", "find io_def speed");
    Block &claimer = Probe(b, "claimer", "claim io_def speed");
    // Removal matches without regard to letter case, so SPEED takes out the entry added as speed.
    Block &remover = Probe(b, "remover", "remove io_def SPEED");
    Block &lookAgain = Probe(a, "look_again", "find io_def speed");

    EXPECT_EQ(Run(adder).printed, "add io_def speed -> 2\n");
    ASSERT_NE(model.root().userData, nullptr);
    EXPECT_EQ(Run(finder).printed, "find io_def speed -> model/adder\n");
    EXPECT_EQ(Run(finder, Route::kFlags).printed, "find io_def speed -> model/adder\n");

    MethodOutcome claimed = Run(claimer);
    EXPECT_EQ(claimed.printed, "claim io_def speed -> 1\n");
    // The refused claim adds nothing, so the single removal that follows empties the registry.
    EXPECT_EQ(claimed.error, "\nKey already held.\nAnother block was found at: \"model/adder\"");

    EXPECT_EQ(Run(remover).printed, "remove io_def SPEED -> 1\n");
    EXPECT_EQ(model.root().userData, nullptr) << "the last entry took the root with it";
    EXPECT_EQ(Run(lookAgain).printed, "find io_def speed -> none\n");
    EXPECT_EQ(Run(remover).printed, "remove io_def SPEED -> 0\n");
}

TEST_F(RegistrySharingTest, AKeyClaimedThroughOnePlugInIsHeldForTheOther) {
    Block &first = Probe(b, "first", "claim target_def target");
    Block &second = Probe(a, "second", "claim target_def target");
    Block &dump = Probe(a, "dump", "dump");

    MethodOutcome outcome = Run(first);
    EXPECT_EQ(outcome.printed, "claim target_def target -> 0\n");
    EXPECT_FALSE(outcome.error);
    outcome = Run(second);
    EXPECT_EQ(outcome.printed, "claim target_def target -> 1\n");
    EXPECT_EQ(outcome.error, "\nKey already held.\nAnother block was found at: \"model/first\"");

    // Count: 1 shows that the refused claim left no entry behind, and Data is the address of the
    // first block's record, which a claim stores with the entry.
    EXPECT_EQ(Run(dump).printed, "===> Start Debugging DataReferences\nRoot UserData: " + Hex(model.root().userData) +
                                     "    Count: 1      Deleting: 0\n(0)    Type: target_def    Name: target    Data: " +
                                     Hex(&first.record()) + "\n<=== End Debugging DataReferences\n");
}

TEST_F(RegistrySharingTest, VarDecNamesAreModelWide) {
    Block &claim = Probe(a, "owner", "vardec Speed");
    Block &again = Probe(b, "rival", "vardec Speed");
    Block &otherCase = Probe(b, "shouter", "vardec SPEED");
    // Released by a third block and in another letter case: the name goes all the same, and SPEED,
    // refused a moment before, can then be taken.
    Block &release = Probe(b, "releaser", "release speed");
    Block &reclaim = Probe(b, "reclaimer", "vardec SPEED");

    EXPECT_EQ(Run(claim).printed, "vardec Speed -> 0\n");
    MethodOutcome outcome = Run(again);
    EXPECT_EQ(outcome.printed, "vardec Speed -> 1\n");
    EXPECT_EQ(outcome.error, "\nVarDec name not unique: Speed\nAnother block uses this name: \"model/owner\"");
    outcome = Run(otherCase);
    EXPECT_EQ(outcome.printed, "vardec SPEED -> 1\n");
    EXPECT_EQ(outcome.error,
              "\nReference to names: 'SPEED' and 'Speed',\nwhich differ only by upper/lower case.\n"
              "Names must match exactly, or be totally unique.");
    EXPECT_EQ(Run(release).printed, "release speed -> 1\n");
    EXPECT_EQ(Run(reclaim).printed, "vardec SPEED -> 0\n");
}

}  // namespace
