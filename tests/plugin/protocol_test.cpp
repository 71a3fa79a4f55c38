// The deliverables through the simulated host: the size query with the host's
// record and from the prompt, its argument checks, the method flags, the
// dimension guard and the function-call outputs. Every deliverable is checked
// by what it declares; the four security blocks also by what they are known
// to declare.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "platform/runtime.h"
#include "sim/model.h"
#include "sim/run.h"
#include "tests/plugin/plugin_files.h"

namespace kestovar::test {
namespace {

constexpr double kOptionsWithBit = 0x22201120u | 0x2000u;

std::string Label(const std::string &name) { return "MEX level2 S-function \"" + name + "\""; }

std::string Upper(std::string text) {
    for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A call of the entry as the prompt makes it, with arrays made by `make`
// outside the call; gives the sizes or the error that ended the call.
struct RawResult {
    std::vector<double> sizes;
    std::string error;
};

RawResult CallEntry(const sim::Plugin &plugin, int nlhs, const std::vector<std::function<mxArray *()>> &make) {
    std::vector<mxArray *> args;
    for (const auto &f : make) args.push_back(f());
    std::vector<const mxArray *> prhs(args.begin(), args.end());
    RawResult result;
    mxArray *plhs[2] = {nullptr, nullptr};
    auto error = platform::RunInCall([&] {
        plugin.entry()(nlhs, plhs, static_cast<int>(prhs.size()), prhs.data());
        if (plhs[0] != nullptr) result.sizes.assign(mxGetPr(plhs[0]), mxGetPr(plhs[0]) + mxGetNumberOfElements(plhs[0]));
    });
    if (error) result.error = *error;
    for (mxArray *a : args) mxDestroyArray(a);
    platform::TakeTranscript();
    return result;
}

mxArray *Empty() { return mxCreateDoubleMatrix(0, 0, mxREAL); }
mxArray *Scalar(double v) { return mxCreateDoubleScalar(v); }

mxArray *Numeric(mxClassID id, mwSize m, mwSize n, double value) {
    mxArray *a = mxCreateNumericMatrix(m, n, id, mxREAL);
    if (m * n == 0) return a;
    switch (id) {
    case mxSINGLE_CLASS: *static_cast<float *>(mxGetData(a)) = static_cast<float>(value); break;
    case mxINT8_CLASS: *static_cast<int8_t *>(mxGetData(a)) = static_cast<int8_t>(value); break;
    case mxINT32_CLASS: *static_cast<int32_t *>(mxGetData(a)) = static_cast<int32_t>(value); break;
    case mxUINT16_CLASS: *static_cast<uint16_t *>(mxGetData(a)) = static_cast<uint16_t>(value); break;
    default: mxGetPr(a)[0] = value; break;
    }
    return a;
}

// A sparse double (or logical) array storing the nonzero values of the full
// m-by-n `values`, as the host's sparse() makes it.
std::function<mxArray *()> Sparse(mwSize m, mwSize n, std::vector<double> values, bool logical = false) {
    return [=] { return platform::CreateSparseFromFull(m, n, values.data(), logical); };
}

std::vector<std::function<mxArray *()>> PromptArgs(std::function<mxArray *()> flag, int params) {
    std::vector<std::function<mxArray *()>> args = {Empty, Empty, Empty, std::move(flag)};
    for (int i = 0; i < params; ++i) args.emplace_back([] { return Scalar(1.0); });
    return args;
}

// Every deliverable of the build.
class Deliverables : public ::testing::TestWithParam<const char *> {};

INSTANTIATE_TEST_SUITE_P(All, Deliverables, ::testing::ValuesIn(kDeliverables), DeliverableName());

// The four security blocks.
class SecurityBlocks : public ::testing::TestWithParam<const char *> {};

INSTANTIATE_TEST_SUITE_P(All, SecurityBlocks, ::testing::ValuesIn(kSecurityBlocks));

TEST_P(SecurityBlocks, HostSizeQueryInstallsMethodsAndReturnsTheDeclaration) {
    const std::string name = GetParam();
    sim::Model model("m");
    sim::Block &block = model.AddBlock("b", Deliverable(name));
    block.AddParameter(mxCreateDoubleScalar(1.0));
    const BlockRecord &r = block.record();
    const sim::MethodOutcome outcome = block.SizeQuery();
    ASSERT_FALSE(outcome.error) << *outcome.error;

    EXPECT_NE(r.mdlInitializeSizes, nullptr);
    EXPECT_NE(r.inputPortSize.dims, nullptr);
    EXPECT_NE(r.outputPortSize.dims, nullptr);
    EXPECT_NE(r.mdlInitializeSampleTimes, nullptr);
    EXPECT_NE(r.mdlGetTimeOfNextVarHit, nullptr);
    EXPECT_NE(r.mdlOutputs, nullptr);
    EXPECT_NE(r.mdlZeroCrossings, nullptr);
    EXPECT_NE(r.mdlTerminate, nullptr);
    // No other slot is written.
    EXPECT_EQ(r.mdlSetInputPortDataType, nullptr);
    EXPECT_EQ(r.mdlSetWorkWidths, nullptr);
    EXPECT_EQ(r.mdlCheckParameters, nullptr);
    EXPECT_EQ(r.mdlSetInputPortSampleTime, nullptr);
    EXPECT_EQ(r.mdlSetOutputPortComplexSignal, nullptr);

    EXPECT_EQ(r.sizes[kSizeFlags] & kFlagsDimensionInfoMethods, kFlagsDimensionInfoMethods);
    EXPECT_EQ(r.sizes[kSizeVersion], kRecordVersion);
    EXPECT_EQ(static_cast<uint32_t>(r.sizes[kSizeOptions]), 0x22201120u | 0x2000u);
    EXPECT_EQ(r.paramAttributes[0] & 0x7u, 0x1u);

    const auto &v = block.sizesVector();
    EXPECT_EQ(v[kSizeOptions], kOptionsWithBit);
    EXPECT_EQ(v[kSizeVersion], 5200229.0);
    EXPECT_EQ(v[kSizeNumParams], 1.0);
    EXPECT_EQ(v[kSizeNumSampleTimes], 1.0);
    if (IsRequestBlock(name)) {
        EXPECT_EQ(v[kSizeNumInputPorts], 0.0);
        ASSERT_EQ(v[kSizeNumOutputPorts], 1.0);
        const OutputPortRecord &out = block.outputPorts()[0];
        EXPECT_EQ(out.width, -1);
        EXPECT_EQ(out.dataTypeId, kTypeDouble);
        EXPECT_EQ(out.attributes, 0xC1u);
    } else {
        ASSERT_EQ(v[kSizeNumInputPorts], 2.0);
        EXPECT_EQ(v[kSizeNumOutputPorts], 0.0);
        for (const InputPortRecord &in : block.inputPorts()) {
            EXPECT_EQ(in.width, 1);
            EXPECT_EQ(in.directFeedThrough, 1);
            EXPECT_EQ(in.dataTypeId, kTypeUint32);
            EXPECT_EQ(in.attributes, 0x63u);
        }
    }
}

TEST_P(SecurityBlocks, AttributeBitsTheBlockDoesNotNameAreKept) {
    const std::string name = GetParam();
    sim::Model model("m");
    sim::Block &block = model.AddBlock("b", Deliverable(name));
    block.AddParameter(mxCreateDoubleScalar(1.0));
    block.record().paramAttributes[0] = 0xF0F0F0F6u;
    ASSERT_FALSE(block.SizeQuery().error);
    EXPECT_EQ(block.record().paramAttributes[0], 0xF0F0F0F1u);

    // A host record without attribute words is declared all the same.
    sim::Block &bare = model.AddBlock("bare", Deliverable(name));
    bare.AddParameter(mxCreateDoubleScalar(1.0));
    bare.record().paramAttributes = nullptr;
    ASSERT_FALSE(bare.SizeQuery().error);
    EXPECT_EQ(bare.sizesVector()[kSizeNumSampleTimes], 1.0);
    EXPECT_EQ(bare.sizesVector()[kSizeOptions], kOptionsWithBit);
}

TEST_P(SecurityBlocks, WrongParameterCountStopsTheDeclaration) {
    const std::string name = GetParam();
    for (int params : {0, 2}) {
        sim::Model model("m");
        sim::Block &block = model.AddBlock("b", Deliverable(name));
        for (int i = 0; i < params; ++i) block.AddParameter(mxCreateDoubleScalar(1.0));
        const sim::MethodOutcome outcome = block.SizeQuery();
        ASSERT_TRUE(outcome.error) << params;
        EXPECT_EQ(*outcome.error, "Incorrect parameter count\n");
        EXPECT_FALSE(outcome.endedCall);
        const auto &v = block.sizesVector();
        EXPECT_EQ(v[kSizeNumParams], 1.0);
        EXPECT_EQ(v[kSizeNumInputPorts], 0.0);
        EXPECT_EQ(v[kSizeNumOutputPorts], 0.0);
        EXPECT_EQ(v[kSizeOptions], 8192.0);
        EXPECT_EQ(block.record().sizes[kSizeFlags] & kFlagsPortCountsSet, 0);
    }
}

TEST_P(Deliverables, NameMismatchEndsTheCallAndLeavesTheRecordUnchanged) {
    const std::string name = GetParam();
    sim::Model model("m");
    sim::Block &block = model.AddBlock("b", Deliverable(name));
    block.AddParameter(mxCreateDoubleScalar(1.0));
    struct Case {
        std::string fileName;
        std::string expected;
    } cases[] = {
        {"other_name", "S-function name mismatch. Name in source is \"#define S_FUNCTION_NAME " + name +
                           "\", whereas name of the S-function MEX file is \"other_name\". The source needs to be updated"},
        // Letter case counts.
        {Upper(name), ""},
        // A long file name is cut to the 256-byte message area.
        {std::string(400, 'x'), ""},
    };
    for (const Case &c : cases) {
        block.record().fileName = c.fileName.c_str();
        BlockRecord before;
        std::memcpy(&before, &block.record(), sizeof before);
        const sim::MethodOutcome outcome = block.SizeQuery();
        ASSERT_TRUE(outcome.endedCall) << c.fileName;
        EXPECT_EQ(std::memcmp(&before, &block.record(), sizeof before), 0) << c.fileName;
        if (!c.expected.empty()) {
            EXPECT_EQ(*outcome.error, c.expected);
        }
        EXPECT_LE(outcome.error->size(), 255u);
        EXPECT_EQ(outcome.error->rfind("S-function name mismatch.", 0), 0u);
        if (c.fileName.size() > 300) {
            EXPECT_EQ(outcome.error->size(), 255u);
        }
    }
    // A record without a file name is refused the same way, naming an empty one.
    block.record().fileName = nullptr;
    const sim::MethodOutcome unnamed = block.SizeQuery();
    ASSERT_TRUE(unnamed.endedCall);
    EXPECT_EQ(unnamed.error.value_or(""), "S-function name mismatch. Name in source is \"#define S_FUNCTION_NAME " + name +
                                              "\", whereas name of the S-function MEX file is \"\". The source needs "
                                              "to be updated");
    EXPECT_EQ(block.record().mdlInitializeSizes, nullptr);
}

TEST_P(SecurityBlocks, PromptCallWithoutParametersReturnsOnlyTheParameterCount) {
    const std::string name = GetParam();
    const RawResult result = CallEntry(*Deliverable(name), 1, PromptArgs([] { return Scalar(0.0); }, 0));
    ASSERT_EQ(result.error, "");
    ASSERT_EQ(result.sizes.size(), 38u);
    for (int i = 0; i < 38; ++i) {
        const double expected = i == kSizeNumParams ? 1.0 : i == kSizeVersion ? 5200229.0 : i == kSizeOptions ? 8192.0 : 0.0;
        EXPECT_EQ(result.sizes[static_cast<std::size_t>(i)], expected) << "entry " << i;
    }
}

TEST_P(SecurityBlocks, PromptCallWithOneParameterReturnsTheFullDeclaration) {
    const std::string name = GetParam();
    for (int nlhs : {0, 1}) {
        const RawResult result = CallEntry(*Deliverable(name), nlhs, PromptArgs([] { return Scalar(-0.0); }, 1));
        ASSERT_EQ(result.error, "");
        ASSERT_EQ(result.sizes.size(), 38u) << "the vector is made also for nlhs " << nlhs;
        EXPECT_EQ(result.sizes[kSizeOptions], kOptionsWithBit);
        EXPECT_EQ(result.sizes[kSizeNumInputPorts], IsRequestBlock(name) ? 0.0 : 2.0);
        EXPECT_EQ(result.sizes[kSizeNumOutputPorts], IsRequestBlock(name) ? 1.0 : 0.0);
        EXPECT_EQ(result.sizes[kSizeFlags], 2.0);  // the port count hooks ran; no methods installed
        EXPECT_EQ(result.sizes[kSizeNumSampleTimes], 1.0);
    }
}

// The blocks take their one dialog parameter whatever it holds: a sparse one
// is declared like any other, at the prompt and with the host's record.
TEST_P(Deliverables, ASparseDialogParameterIsDeclaredLikeAnyOther) {
    const std::string name = GetParam();
    const std::function<mxArray *()> params[] = {
        Sparse(1, 1, {0}), Sparse(2, 1, {0, 5200229.0}), Sparse(3, 3, {0, 0, 1, 0, 0, 0, 0, 0, 2}),
        Sparse(1, 2, {1, 0}, true), [] { return mxCreateSparse(0, 0, 0, mxREAL); }};
    for (const auto &param : params) {
        std::vector<std::function<mxArray *()>> args = PromptArgs([] { return Scalar(0.0); }, 0);
        args.push_back(param);
        const RawResult prompt = CallEntry(*Deliverable(name), 1, args);
        ASSERT_EQ(prompt.error, "");
        EXPECT_EQ(prompt.sizes[kSizeOptions], kOptionsWithBit);
        EXPECT_EQ(prompt.sizes[kSizeNumParams], 1.0);

        sim::Model model("m");
        sim::Block &block = model.AddBlock("b", Deliverable(name));
        block.AddParameter(param());
        const sim::MethodOutcome outcome = block.SizeQuery();
        ASSERT_FALSE(outcome.error) << *outcome.error;
        EXPECT_EQ(block.sizesVector()[kSizeOptions], kOptionsWithBit);
        EXPECT_EQ(block.sizesVector()[kSizeNumSampleTimes], 1.0);
    }
}

TEST_P(Deliverables, ArgumentErrorsEndTheCallWithTheirMessages) {
    const std::string name = GetParam();
    const std::string integer = "The 4th right hand argument, FLAG, passed to " + Label(name) + " must be an integer";
    const std::string invalid = "Invalid flag passed to " + Label(name);
    struct Case {
        const char *what;
        int nlhs;
        std::vector<std::function<mxArray *()>> args;
        std::string expected;  // empty: accepted
    } cases[] = {
        {"3 arguments", 2, {Empty, Empty, Empty}, Label(name) + " must be called with at least 4 right hand arguments"},
        {"2 results", 2, PromptArgs([] { return Scalar(0.0); }, 1), Label(name) + " called with too many left hand arguments"},
        {"0.5", 1, PromptArgs([] { return Scalar(0.5); }, 1), integer},
        {"NaN", 1, PromptArgs([] { return Scalar(std::nan("")); }, 1), integer},
        {"Inf", 1, PromptArgs([] { return Scalar(HUGE_VAL); }, 1), integer},
        {"2^31", 1, PromptArgs([] { return Scalar(2147483648.0); }, 1), integer},
        {"-2^31-1", 1, PromptArgs([] { return Scalar(-2147483649.0); }, 1), integer},
        {"1-by-2", 1, PromptArgs([] { return mxCreateDoubleMatrix(1, 2, mxREAL); }, 1), integer},
        {"empty", 1, PromptArgs(Empty, 1), integer},
        {"complex 0", 1, PromptArgs([] { return mxCreateDoubleMatrix(1, 1, mxCOMPLEX); }, 1), integer},
        {"char", 1, PromptArgs([] { return mxCreateString("0"); }, 1), integer},
        {"logical", 1, PromptArgs([] { return mxCreateLogicalMatrix(1, 1); }, 1), integer},
        {"single 0.5", 1, PromptArgs([] { return Numeric(mxSINGLE_CLASS, 1, 1, 0.5); }, 1), integer},
        {"3", 1, PromptArgs([] { return Scalar(3.0); }, 1), invalid},
        {"-2^31", 1, PromptArgs([] { return Scalar(-2147483648.0); }, 1), invalid},
        {"int32 3", 1, PromptArgs([] { return Numeric(mxINT32_CLASS, 1, 1, 3); }, 1), invalid},
        {"int8 0", 1, PromptArgs([] { return Numeric(mxINT8_CLASS, 1, 1, 0); }, 1), ""},
        {"single 0", 1, PromptArgs([] { return Numeric(mxSINGLE_CLASS, 1, 1, 0); }, 1), ""},
        {"uint16 0", 1, PromptArgs([] { return Numeric(mxUINT16_CLASS, 1, 1, 0); }, 1), ""},
        // A sparse FLAG is taken as the full one: its one element, 0 when nothing is stored.
        {"sparse 0", 1, PromptArgs(Sparse(1, 1, {0}), 1), ""},
        {"sparse 0 with room for one", 1, PromptArgs([] { return mxCreateSparse(1, 1, 1, mxREAL); }, 1), ""},
        {"sparse 3", 1, PromptArgs(Sparse(1, 1, {3}), 1), invalid},
        {"sparse 0.5", 1, PromptArgs(Sparse(1, 1, {0.5}), 1), integer},
        {"sparse NaN", 1, PromptArgs(Sparse(1, 1, {std::nan("")}), 1), integer},
        {"sparse 1-by-2 [0 0]", 1, PromptArgs(Sparse(1, 2, {0, 0}), 1), integer},
        {"sparse 2-by-1 [0 3]", 1, PromptArgs(Sparse(2, 1, {0, 3}), 1), integer},
        {"sparse empty", 1, PromptArgs([] { return mxCreateSparse(0, 0, 0, mxREAL); }, 1), integer},
        {"complex sparse 0", 1, PromptArgs([] { return mxCreateSparse(1, 1, 1, mxCOMPLEX); }, 1), integer},
        {"sparse logical 0", 1, PromptArgs(Sparse(1, 1, {0}, true), 1), integer},
        {"sparse logical 1", 1, PromptArgs(Sparse(1, 1, {1}, true), 1), integer},
    };
    for (const Case &c : cases) {
        const RawResult result = CallEntry(*Deliverable(name), c.nlhs, c.args);
        EXPECT_EQ(result.error, c.expected) << c.what;
        EXPECT_EQ(result.sizes.empty(), !c.expected.empty()) << c.what;
    }
}

// What any deliverable declares, read back from its size queries: the host's
// query and the prompt's, with as many parameters as the block asks for,
// agree word for word but the flags; the vector is the record's words; the
// size query wrote only its slots. The four security blocks' words are also
// those they are known to declare.
TEST_P(Deliverables, TheDeclarationIsTheSameFromTheHostAndThePrompt) {
    const std::string name = GetParam();
    const sim::QueryResult bare = sim::QueryPlugin(*Deliverable(name), {});
    ASSERT_FALSE(bare.error) << *bare.error;
    ASSERT_EQ(bare.sizes.size(), 38u);
    const double asked = bare.sizes[kSizeNumParams];
    ASSERT_TRUE(asked >= 0 && asked <= 16) << "a block asks for " << asked << " parameters";
    const int params = static_cast<int>(asked);

    std::vector<sim::ParameterValue> values(static_cast<std::size_t>(params), sim::ParseParameter("1"));
    const sim::QueryResult prompt = sim::QueryPlugin(*Deliverable(name), values);
    ASSERT_FALSE(prompt.error) << *prompt.error;
    sim::Model model("m");
    sim::Block &block = model.AddBlock("b", Deliverable(name));
    for (int i = 0; i < params; ++i) block.AddParameter(mxCreateDoubleScalar(1.0));
    const sim::MethodOutcome host = block.SizeQuery();
    ASSERT_FALSE(host.endedCall) << *host.error;
    EXPECT_EQ(host.error.has_value(), false) << *host.error;
    const auto &v = block.sizesVector();
    const BlockRecord &r = block.record();

    for (int i = 0; i < 38; ++i) {
        const auto word = static_cast<std::uint32_t>(r.sizes[i]);
        const bool isUnsigned = i == kSizeOptions || (i >= kSizeChecksum0 && i < kSizeChecksum0 + 4);
        EXPECT_EQ(v[i], isUnsigned ? static_cast<double>(word) : static_cast<double>(r.sizes[i])) << "entry " << i;
        if (i == kSizeFlags) continue;
        EXPECT_EQ(v[i], prompt.sizes[static_cast<std::size_t>(i)]) << "entry " << i;
    }
    // The host's record got the dimension-info bit besides the prompt's flags.
    EXPECT_EQ(v[kSizeFlags], static_cast<double>(static_cast<std::int32_t>(prompt.sizes[kSizeFlags]) |
                                                 kFlagsDimensionInfoMethods));
    EXPECT_EQ(v[kSizeVersion], 5200229.0);
    EXPECT_EQ(static_cast<std::uint32_t>(v[kSizeOptions]) & 0x2000u, 0x2000u);
    EXPECT_EQ(v[kSizeNumParams], asked);
    EXPECT_EQ(block.inputCount(), static_cast<int>(v[kSizeNumInputPorts]));
    EXPECT_EQ(block.outputCount(), static_cast<int>(v[kSizeNumOutputPorts]));
    EXPECT_EQ(block.inputPorts().size(), static_cast<std::size_t>(block.inputCount()));
    EXPECT_EQ(block.outputPorts().size(), static_cast<std::size_t>(block.outputCount()));

    // The size query fills its own slots (a method the block leaves out leaves
    // its slot empty) and the two defaults, and no other.
    EXPECT_NE(r.mdlGetTimeOfNextVarHit, nullptr);
    EXPECT_NE(r.mdlZeroCrossings, nullptr);
    EXPECT_EQ(r.mdlSetInputPortDataType, nullptr);
    EXPECT_EQ(r.mdlSetOutputPortDataType, nullptr);
    EXPECT_EQ(r.mdlSetWorkWidths, nullptr);
    EXPECT_EQ(r.mdlCheckParameters, nullptr);
    EXPECT_EQ(r.mdlSetInputPortSampleTime, nullptr);
    EXPECT_EQ(r.mdlSetOutputPortSampleTime, nullptr);
    EXPECT_EQ(r.mdlSetInputPortComplexSignal, nullptr);
    EXPECT_EQ(r.mdlSetOutputPortComplexSignal, nullptr);

    if (IsSecurityBlock(name)) {
        const bool request = IsRequestBlock(name);
        EXPECT_EQ(v[kSizeNumParams], 1.0);
        EXPECT_EQ(v[kSizeNumSampleTimes], 1.0);
        EXPECT_EQ(v[kSizeOptions], kOptionsWithBit);
        EXPECT_EQ(v[kSizeNumInputPorts], request ? 0.0 : 2.0);
        EXPECT_EQ(v[kSizeNumOutputPorts], request ? 1.0 : 0.0);
    }
}

// The flags that reach no method of the block answer alike for every block:
// the size query fills none of their slots.
// The messages of the flags that reach the two default methods, and of the
// slot flags whose slots a block of ours leaves empty.
void AddDefaultAndUnexpectedCallMessages(std::map<int, std::string> &expected) {
    expected[103] =
        "To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT and add a mdlGetTimeOfNextVarHit "
        "routine";
    expected[108] = "To have nonsampled zero crossings, you must define MDL_ZERO_CROSSINGS and have a mdlZeroCrossings routine";
    const std::pair<int, const char *> unexpected[] = {
        {111, "mdlSetWorkWidths"},           {112, "mdlCheckParameters"},
        {113, "mdlSetInputPortDataType"},    {114, "mdlSetOutputPortDataType"},
        {115, "mdlSetInputPortWidth"},       {116, "mdlSetOutputPortWidth"},
        {120, "mdlSetInputPortComplexSignal"}, {121, "mdlSetOutputPortComplexSignal"},
        {122, "mdlSetInputPortSampleTime"},  {123, "mdlSetOutputPortSampleTime"},
        {128, "mdlSetInputPortFrameData"},   {131, "mdlSetDefaultPortDimensionInfo"},
        {132, "mdlSetDefaultPortDataTypes"}, {133, "mdlSetDefaultPortComplexSignals"}};
    for (const auto &[flag, method] : unexpected) expected[flag] = std::string("Unexpected call to ") + method;
}

TEST_P(Deliverables, FlagsBeyondTheBlocksMethodsReportWhy) {
    const std::string name = GetParam();
    const double params = sim::QueryPlugin(*Deliverable(name), {}).sizes.at(kSizeNumParams);
    sim::Model model("m");
    sim::Block &block = model.AddBlock("b", Deliverable(name));
    for (int i = 0; i < static_cast<int>(params); ++i) block.AddParameter(mxCreateDoubleScalar(1.0));
    ASSERT_FALSE(block.SizeQuery().endedCall);
    const std::string invalid = "Invalid flag encountered in simulink";
    std::map<int, std::string> expected;
    for (const int flag : {100, 102, 105, 106, 109, 110, 117, 118, 119, 124, 125, 129, 130, 134}) expected[flag] = invalid;
    AddDefaultAndUnexpectedCallMessages(expected);
    for (const auto &[flag, message] : expected) {
        const sim::MethodOutcome outcome = block.CallFlag(flag, "flag");
        EXPECT_EQ(outcome.error.value_or(""), message) << "flag " << flag;
        EXPECT_EQ(outcome.printed, "") << "flag " << flag;
        EXPECT_FALSE(outcome.endedCall) << "flag " << flag;
    }
}

TEST(SizeQuery, SecondArgumentsThatAreNotARecordPointerTakeThePromptPath) {
    sim::Model model("m");
    sim::Block &block = model.AddBlock("b", Deliverable(kSecurityBlocks[0]));
    block.AddParameter(mxCreateDoubleScalar(1.0));
    const auto address = static_cast<double>(reinterpret_cast<std::intptr_t>(&block.record()));
    auto pointer = [](mwSize m, mwSize n, double first, double second) {
        return [=]() {
            mxArray *a = mxCreateDoubleMatrix(m, n, mxREAL);
            if (m * n >= 2) {
                mxGetPr(a)[0] = first;
                mxGetPr(a)[1] = second;
            }
            return a;
        };
    };
    struct Case {
        const char *what;
        std::function<mxArray *()> second;
    };
    std::vector<Case> cases = {
        {"marker 5200229.5", pointer(2, 1, address, 5200229.5)},
        {"3-by-1", pointer(3, 1, address, 5200229.0)},
        {"1-by-2", pointer(1, 2, address, 5200229.0)},
        {"2-by-0", pointer(2, 0, address, 5200229.0)},
        {"2-by-1 int8", [] { return mxCreateNumericMatrix(2, 1, mxINT8_CLASS, mxREAL); }},
        {"complex", [=] {
             mxArray *a = mxCreateDoubleMatrix(2, 1, mxCOMPLEX);
             mxGetPr(a)[0] = address;
             mxGetPr(a)[1] = 5200229.0;
             return a;
         }},
        {"address 0", pointer(2, 1, 0.0, 5200229.0)},
        {"fractional address", pointer(2, 1, address + 0.5, 5200229.0)},
        {"NaN address", pointer(2, 1, std::nan(""), 5200229.0)},
        {"address beyond the range", pointer(2, 1, 1e300, 5200229.0)},
        // A sparse array is never the host's vector: its data holds only what it stores.
        {"sparse [0; marker]", Sparse(2, 1, {0.0, 5200229.0})},
        {"sparse [address; marker]", Sparse(2, 1, {address, 5200229.0})},
        {"sparse 2-by-3 [address; marker]", Sparse(2, 3, {address, 5200229.0, 0, 0, 1, 1})},
        {"sparse 2-by-1 storing nothing", [] { return mxCreateSparse(2, 1, 1, mxREAL); }},
        {"sparse logical [1; 1]", Sparse(2, 1, {1, 1}, true)},
    };
    // On a 32-bit target a negative value is the signed form of an address
    // in the upper half, which is taken (high_record_test.cpp).
    if (sizeof(void *) == 8) cases.push_back({"negative address", pointer(2, 1, -address, 5200229.0)});
    for (const Case &c : cases) {
        const RawResult result =
            CallEntry(block.plugin(), 1, {Empty, c.second, Empty, [] { return Scalar(0.0); }});
        ASSERT_EQ(result.error, "") << c.what;
        // A prompt record without parameters: the declaration stops at the count.
        EXPECT_EQ(result.sizes[kSizeNumParams], 1.0) << c.what;
        EXPECT_EQ(result.sizes[kSizeOptions], 8192.0) << c.what;
        EXPECT_EQ(block.record().mdlInitializeSizes, nullptr) << c.what << ": the host record was not touched";
    }
    // A 2-by-3 record-pointer vector is the host's: only the rows are examined.
    const RawResult host = CallEntry(block.plugin(), 1, {Empty, pointer(2, 3, address, 5200229.0), Empty, [] { return Scalar(0.0); }});
    ASSERT_EQ(host.error, "");
    EXPECT_EQ(host.sizes[kSizeOptions], kOptionsWithBit);
    EXPECT_NE(block.record().mdlInitializeSizes, nullptr);
}

// A plug-in built under the one name that skips the file-name check (a test
// fixture of the request block) takes a host record of any file name.
TEST(SizeQuery, TheUncheckedBlockNameTakesAnyFileName) {
    sim::Model model("m");
    sim::Block &block = model.AddBlock("b", TestPlugin("simulink_only_sfcn"));
    block.AddParameter(mxCreateDoubleScalar(1.0));
    block.record().fileName = "another_file";
    const sim::MethodOutcome outcome = block.SizeQuery();
    ASSERT_FALSE(outcome.error) << *outcome.error;
    EXPECT_NE(block.record().mdlInitializeSizes, nullptr);
    EXPECT_EQ(block.sizesVector()[kSizeOptions], kOptionsWithBit);
}

TEST(SizeQuery, SizeWordsAreReturnedSignedExceptChecksumsAndOptions) {
    // The probe declares nothing in these words, so the host's values come back.
    sim::Model model("m");
    sim::Block &block = model.AddBlock("b", TestPlugin("kestovar_test_probe"));
    block.record().sizes[kSizeChecksum0] = -1;      // 0xFFFFFFFF
    block.record().sizes[kSizeChecksum0 + 3] = INT32_MIN;
    block.record().sizes[kSizeNumContStates] = -5;
    block.record().sizes[30] = -7;
    ASSERT_FALSE(block.SizeQuery().error);
    const auto &v = block.sizesVector();
    EXPECT_EQ(v[kSizeChecksum0], 4294967295.0);
    EXPECT_EQ(v[kSizeChecksum0 + 3], 2147483648.0);
    EXPECT_EQ(v[kSizeNumContStates], -5.0);
    EXPECT_EQ(v[30], -7.0);
    EXPECT_EQ(v[kSizeOptions], 8192.0);
}

// Flags on a record after the host's size query, with nothing filled by the
// host: what each flag reports.
TEST_P(SecurityBlocks, EveryFlagRunsItsMethodOrReportsWhyNot) {
    const std::string name = GetParam();
    sim::Model model("m");
    sim::Block &block = model.AddBlock("b", Deliverable(name));
    block.AddParameter(mxCreateDoubleScalar(1.0));
    ASSERT_FALSE(block.SizeQuery().error);
    block.PrepareSampleTimes();
    std::int32_t width = 3;
    DimensionInfo dims{3, 1, &width, nullptr};
    block.hostInfo().callDims = &dims;
    const std::string invalid = "Invalid flag encountered in simulink";
    std::map<int, std::string> expected;
    for (int flag = 100; flag <= 134; ++flag) expected[flag] = invalid;
    expected[101] = expected[104] = expected[107] = "";
    expected[126] = expected[127] = "";  // the block's dimension methods
    // They hand port 0 on: of the direction the block has no port of (the
    // request block's inputs, the reply block's outputs), the host refuses
    // it and tells the block.
    const std::string none = IsRequestBlock(name) ? "input" : "output";
    expected[IsRequestBlock(name) ? 126 : 127] = "flag handed the host's dimension service " + none +
                                                 " port 0, which the block does not have (it has 0 " + none + " ports)";
    AddDefaultAndUnexpectedCallMessages(expected);

    for (const auto &[flag, message] : expected) {
        block.record().sizes[kSizeCallArg] = 0;
        const sim::MethodOutcome outcome = block.CallFlag(flag, "flag");
        EXPECT_EQ(outcome.error.value_or(""), message) << "flag " << flag;
        EXPECT_FALSE(outcome.endedCall) << "flag " << flag;
    }
    // Flag 101 ran the block's sample-time method.
    EXPECT_EQ(block.sampleTimes()[0], -1.0);
    EXPECT_EQ(block.offsetTimes()[0], 1.0);
    // Flag 126 or 127 passed callDims to the host's dimension service.
    if (IsRequestBlock(name)) {
        EXPECT_EQ(block.outputPorts()[0].width, 3);
        EXPECT_EQ(block.outputDimensions().at(0), std::vector<std::int32_t>{3});
    } else {
        EXPECT_EQ(block.inputDimensions().at(0), std::vector<std::int32_t>{3});
    }
}

TEST_P(SecurityBlocks, DimensionGuardPassesTwoDimensionsAndRefusesThree) {
    const std::string name = GetParam();
    const bool request = IsRequestBlock(name);
    for (sim::Route route : {sim::Route::kSlots, sim::Route::kFlags}) {
        sim::Model model("m");
        sim::Block &block = model.AddBlock("b", Deliverable(name));
        block.AddParameter(mxCreateDoubleScalar(1.0));
        ASSERT_FALSE(block.SizeQuery().error);
        std::int32_t twoD[] = {2, 3};
        std::int32_t threeD[] = {2, 3, 4};
        const DimensionInfo matrix{6, 2, twoD, nullptr};
        const DimensionInfo cube{24, 3, threeD, nullptr};
        auto set = [&](const DimensionInfo &dims) {
            return request ? block.SetOutputPortDimensions(0, dims, route) : block.SetInputPortDimensions(0, dims, route);
        };
        const auto &received = request ? block.outputDimensions() : block.inputDimensions();

        EXPECT_FALSE(set(matrix).error);
        ASSERT_EQ(received.count(0), 1u);
        EXPECT_EQ(received.at(0), (std::vector<std::int32_t>{2, 3}));

        const sim::MethodOutcome refused = set(cube);
        EXPECT_EQ(refused.error.value_or(""), "3-D and higher dimensions not supported");
        EXPECT_EQ(received.at(0), (std::vector<std::int32_t>{2, 3})) << "the 3-D description never reached the host";

        // Without the host's service, a two-dimensional description is simply taken.
        block.hostInfo().setInputPortDimensionInfo = nullptr;
        block.hostInfo().setOutputPortDimensionInfo = nullptr;
        std::int32_t other[] = {4, 5};
        EXPECT_FALSE(set(DimensionInfo{20, 2, other, nullptr}).error);
        EXPECT_EQ(received.at(0), (std::vector<std::int32_t>{2, 3}));
        EXPECT_EQ(set(cube).error.value_or(""), "3-D and higher dimensions not supported");
    }
}

TEST(RequestBlock, MarksEveryResolvedOutputElementAsFunctionCallOutput) {
    for (const char *name : {kSecurityBlocks[0], kSecurityBlocks[1]}) {
        for (std::int32_t width : {4, 1, 0}) {
            for (sim::Route route : {sim::Route::kSlots, sim::Route::kFlags}) {
                sim::Model model("m");
                sim::Block &block = model.AddBlock("b", Deliverable(name));
                block.AddParameter(mxCreateDoubleScalar(1.0));
                block.ResolveOutputWidth(0, width);
                ASSERT_FALSE(block.SizeQuery().error);
                std::vector<sim::MethodOutcome> outcomes;
                block.ResolvePortWidths(route, outcomes);
                ASSERT_EQ(outcomes.size(), 1u);
                EXPECT_FALSE(outcomes[0].error);
                EXPECT_EQ(block.outputPorts()[0].width, width);
                EXPECT_FALSE(block.InitializeSampleTimes(route).error);
                EXPECT_EQ(block.callSystemOutputs(), std::vector<std::int32_t>(static_cast<std::size_t>(width), 1))
                    << name << " width " << width;
            }
        }
    }
}

// Both plug-ins of one block definition give the same record, report and
// errors apart from the name.
TEST(SecurityBlocks, BothNamesOfABlockBehaveAlike) {
    const std::pair<const char *, const char *> pairs[] = {{kSecurityBlocks[0], kSecurityBlocks[1]},
                                                           {kSecurityBlocks[2], kSecurityBlocks[3]}};
    for (const auto &[cal, daq] : pairs) {
        for (int params : {0, 1}) {
            std::vector<std::string> reports;
            for (const char *name : {cal, daq}) {
                sim::ModelDescription modelDescription;
                modelDescription.name = "m";
                modelDescription.file = "m.model";
                modelDescription.steps = 2;
                sim::BlockDescription block;
                block.name = "b";
                block.plugin = name;
                // Only the request block has an output port to size.
                if (std::string(name).find("_req_") != std::string::npos) block.outputWidths = {{0, 3}};
                for (int i = 0; i < params; ++i) block.params.push_back(sim::ParseParameter("1"));
                modelDescription.blocks.push_back(block);
                const sim::ModelRun run = sim::RunModel(modelDescription, {KESTOVAR_PLUGIN_DIR});
                std::string report;
                for (const auto &m : run.blocks[0].outcomes) report += m.method + ":" + m.error.value_or("") + ";";
                const auto &v = run.blocks[0].block->sizesVector();
                for (double word : v) report += std::to_string(word) + ",";
                for (auto x : run.blocks[0].block->callSystemOutputs()) report += std::to_string(x);
                reports.push_back(report);
            }
            EXPECT_EQ(reports[0], reports[1]) << cal << " and " << daq << " with " << params << " parameters";
        }
    }
}

// A model loads each plug-in once: its blocks share the one loaded file, and
// each still answers for itself.
TEST(Loading, TheBlocksOfOnePlugInShareItsLoadedFile) {
    const sim::ModelDescription model = sim::ParseModel(std::string("block a ") + kSecurityBlocks[0] +
                                                            "\n  param 1\n  output-width 0 2\nblock b " +
                                                            kSecurityBlocks[1] + "\n  param 1\nblock c " +
                                                            kSecurityBlocks[0] + "\n  param 2\n  output-width 0 3\n",
                                                        "m.model");
    const sim::ModelRun run = sim::RunModel(model, {KESTOVAR_PLUGIN_DIR});
    ASSERT_EQ(run.blocks.size(), 3u);
    EXPECT_EQ(run.ErrorCount(), 0u);
    EXPECT_EQ(&run.blocks[0].block->plugin(), &run.blocks[2].block->plugin());
    EXPECT_NE(&run.blocks[0].block->plugin(), &run.blocks[1].block->plugin());
    EXPECT_EQ(run.blocks[0].block->callSystemOutputs().size(), 2u);
    EXPECT_EQ(run.blocks[2].block->callSystemOutputs().size(), 3u);
}

// The stand-in's libmx has the functions whose sizes are mwSize under their
// large-array link names only, as the host's interface binds them, so a
// plug-in bound to the plain names of the compatibility form finds nothing to
// bind to: the system's loader finds the _730 names in the loaded libmx, and
// neither the plain nor the _700 ones. On Linux the plug-in so bound does not
// load, and the system names the missing function (the first one met).
// Windows refuses such a file too (error 127), but Wine's loader binds an
// import it cannot find to a stub and loads the file, so under Wine the test
// plug-in's imports are shown by the import check only
// (windows.exports.refuses-plain-names).
void *RuntimeSymbol(const std::string &name) {
#ifdef _WIN32
    HMODULE mx = GetModuleHandleA("libmx.dll");
    if (mx == nullptr) return nullptr;
    FARPROC symbol = GetProcAddress(mx, name.c_str());
    void *address = nullptr;
    std::memcpy(&address, &symbol, sizeof address);
    return address;
#else
    return dlsym(RTLD_DEFAULT, name.c_str());
#endif
}

TEST(Loading, APluginBoundToThePlainNamesOfRenamedFunctionsFindsNothingToBindTo) {
    for (const std::string name : {"mxCreateDoubleMatrix", "mxGetDimensions", "mxGetNumberOfDimensions"}) {
        EXPECT_NE(RuntimeSymbol(name + "_730"), nullptr) << name;
        EXPECT_EQ(RuntimeSymbol(name), nullptr) << name;
        EXPECT_EQ(RuntimeSymbol(name + "_700"), nullptr) << name;
    }
#ifndef _WIN32
    const std::string file = std::string(KESTOVAR_TEST_PLUGIN_DIR) + "/kestovar_test_plain_names" + sim::kPluginSuffix;
    try {
        sim::Plugin::Load(file);
        ADD_FAILURE() << file << " was loaded";
    } catch (const sim::LoadError &error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(file), std::string::npos) << message;
        EXPECT_TRUE(message.find("undefined symbol: mxCreateDoubleMatrix") != std::string::npos ||
                    message.find("undefined symbol: mxGetDimensions") != std::string::npos ||
                    message.find("undefined symbol: mxGetNumberOfDimensions") != std::string::npos)
            << message;
        EXPECT_EQ(message.find("_730"), std::string::npos) << message;
    }
#endif
}

}  // namespace
}  // namespace kestovar::test
