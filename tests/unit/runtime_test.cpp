// The stand-in runtime: per-call memory and persistence, the record of each
// call's memory and the persistent holdings by owner, allocation failure in
// its three modes, errors that unwind to the call boundary, array handles
// that are not live (released, destroyed, never made) refused with where they
// went, the transcript and the warnings with their identifiers, the function
// table, arrays of the classes the plug-ins meet, sparse arrays in the host's
// compressed-column layout, and the runtime's own records staying bounded
// over many calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime.h"

namespace kestovar::platform {
namespace {

TEST(CallMemory, WhatIsNotMadePersistentIsReleasedWhenTheCallEnds) {
    void *kept = nullptr;
    void *released = nullptr;
    mxArray *keptArray = nullptr;
    mxArray *releasedArray = nullptr;
    // Other tests in the same process may leave memory live, so the last checks compare with these
    // counts and not with zero.
    const std::size_t blocksBefore = LiveBlockCount();
    const std::size_t arraysBefore = LiveArrayCount();
    {
        CallBoundary call;
        kept = mxMalloc(16);
        released = mxCalloc(4, 4);
        keptArray = mxCreateDoubleMatrix(2, 2, mxREAL);
        releasedArray = mxCreateString("gone");
        // One block and one array are made persistent and their twins are not, so the different
        // fate after the scope can only come from these two calls.
        mexMakeMemoryPersistent(kept);
        mexMakeArrayPersistent(keptArray);
        // Shows the block was live until the boundary closed, which makes the later false result
        // evidence of a release at the end of the call.
        EXPECT_TRUE(IsLiveBlock(released));
    }
    EXPECT_TRUE(IsLiveBlock(kept));
    EXPECT_TRUE(IsPersistentBlock(kept));
    // The released pointer serves only as a key to look up here. Its memory must not be read any
    // more.
    EXPECT_FALSE(IsLiveBlock(released));
    EXPECT_TRUE(IsLiveArray(keptArray));
    EXPECT_FALSE(IsLiveArray(releasedArray));
    EXPECT_EQ(mxGetM(keptArray), 2u);
    // A persistent block survives later calls too, and is freed by its owner.
    {
        CallBoundary call;
        // Writes all 16 bytes from within a second call, so the block must still be real memory of
        // its full size and not merely listed as live.
        std::memset(kept, 1, 16);
        mxFree(kept);
        mxDestroyArray(keptArray);
    }
    EXPECT_EQ(LiveBlockCount(), blocksBefore);
    EXPECT_EQ(LiveArrayCount(), arraysBefore);
}

TEST(CallMemory, KeptResultsBelongToTheCallerAndNestedCallsReleaseTheirOwn) {
    mxArray *result = nullptr;
    void *outer = nullptr;
    {
        CallBoundary call;
        outer = mxMalloc(8);
        {
            CallBoundary inner;
            void *innerBlock = mxMalloc(8);
            // Ending the call by hand lets its effect be checked while the object is still in
            // scope. The destructor then runs on a call that has already ended.
            inner.End();
            EXPECT_FALSE(IsLiveBlock(innerBlock));
        }
        // The inner end released only the inner call's memory. Were release done for everything
        // live, this block of the enclosing call would be gone too.
        EXPECT_TRUE(IsLiveBlock(outer));
        result = mxCreateDoubleScalar(3.0);
        // Keep exempts the array from the release at the end without making it persistent.
        // Ownership passes to the code around the call, which is why the test destroys the result
        // itself at the end.
        call.Keep(result);
    }
    EXPECT_FALSE(IsLiveBlock(outer));
    ASSERT_TRUE(IsLiveArray(result));
    EXPECT_EQ(mxGetScalar(result), 3.0);
    mxDestroyArray(result);
}

// The three arguments have the same type, so a swapped order compiles without complaint: blocks,
// then bytes, then arrays. Bytes cover plain blocks only; in the tests below arrays add to the
// array count and nothing to the bytes.
MemoryFigures Figures(std::size_t blocks, std::size_t bytes, std::size_t arrays) {
    MemoryFigures figures;
    figures.blocks = blocks;
    figures.bytes = bytes;
    figures.arrays = arrays;
    return figures;
}

// The tests compare this text in place of the structures, so that a mismatch prints all three
// figures at once.
std::string Describe(const MemoryFigures &f) {
    return std::to_string(f.blocks) + " blocks, " + std::to_string(f.bytes) + " bytes, " + std::to_string(f.arrays) +
           " arrays";
}

// The owner's entry of PersistentHoldings, zero when it holds nothing.
MemoryFigures HeldBy(const std::string &owner) {
    // The holdings are kept in a local because the iterator found below points into them and must
    // not outlive them.
    const auto holdings = PersistentHoldings();
    const auto it = holdings.find(owner);
    return it == holdings.end() ? MemoryFigures{} : it->second;
}

TEST(CallRecord, CountsWhatTheCallAllocatedKeptFreedAndLeftToBeReleased) {
    void *persistent = nullptr;
    mxArray *persistentArray = nullptr;
    mxArray *result = nullptr;
    CallMemoryRecord first;
    {
        CallBoundary call("record_test_owner");
        persistent = mxMalloc(24);
        mexMakeMemoryPersistent(persistent);
        mexMakeMemoryPersistent(persistent);  // a second time changes nothing
        // 5 * 8 = 40 bytes, allocated and freed within the call. They count under both allocated
        // and freed, and are no longer there to be released at the end.
        mxFree(mxCalloc(5, 8));
        // A request of no bytes gives null and allocates nothing.
        EXPECT_EQ(mxMalloc(0), nullptr);
        EXPECT_EQ(mxCalloc(0, 8), nullptr);
        EXPECT_EQ(mxCalloc(8, 0), nullptr);
        // Left alone on purpose: this block and the 3x3 matrix below are what the end of the call
        // has to release.
        mxMalloc(100);
        persistentArray = mxCreateDoubleScalar(1.0);
        mexMakeArrayPersistent(persistentArray);
        mxDestroyArray(mxCreateString("freed"));
        mxCreateDoubleMatrix(3, 3, mxREAL);
        result = mxDuplicateArray(persistentArray);
        call.Keep(result);
        // A failed allocation allocates nothing.
        FailAllocation(1, FailureMode::kOnce);
        EXPECT_EQ(mxMalloc(7), nullptr);
        ClearAllocationFailure();
        // The allocated figures can be read while the call is still running. Blocks are 24 + 40 +
        // 100 = 164 bytes in three; the arrays are the scalar, the string, the matrix and the
        // duplicate. The null results above add nothing.
        EXPECT_EQ(Describe(call.Memory().allocated), Describe(Figures(3, 24 + 40 + 100, 4)));
        call.End();
        // Read after End, since what the end releases is part of the record.
        first = call.Memory();
    }
    // The rows balance: of three blocks one is persistent, one freed and one released. Of four
    // arrays one is persistent, one freed and one released, and the fourth is the kept result,
    // counted separately in results.
    struct Row {
        const char *what;
        MemoryFigures actual;
        MemoryFigures expected;
    } rows[] = {
        {"allocated", first.allocated, Figures(3, 24 + 40 + 100, 4)},
        {"made persistent", first.madePersistent, Figures(1, 24, 1)},
        {"freed", first.freed, Figures(1, 40, 1)},
        {"persistent freed", first.persistentFreed, Figures(0, 0, 0)},
        {"released", first.released, Figures(1, 100, 1)},
    };
    for (const Row &row : rows) EXPECT_EQ(Describe(row.actual), Describe(row.expected)) << row.what;
    EXPECT_EQ(first.results, 1u);
    EXPECT_EQ(LiveBlockBytes(persistent), 24u);
    EXPECT_EQ(Describe(HeldBy("record_test_owner")), Describe(Figures(1, 24, 1)));

    // A later call of another owner gives the persistent memory back.
    CallBoundary later("record_test_other");
    mxFree(persistent);
    mxDestroyArray(persistentArray);
    later.End();
    // Freeing persistent memory is recorded apart from ordinary frees, so freed stays zero for
    // this call. It also leaves the holdings of the owner that made it persistent, although a
    // different owner freed it.
    EXPECT_EQ(Describe(later.Memory().persistentFreed), Describe(Figures(1, 24, 1)));
    EXPECT_EQ(Describe(later.Memory().freed), Describe(Figures(0, 0, 0)));
    EXPECT_EQ(LiveBlockBytes(persistent), 0u);
    EXPECT_EQ(Describe(HeldBy("record_test_owner")), Describe(Figures(0, 0, 0)));
    // The result was handed to the surrounding code by Keep, so nothing else destroys it. Doing so
    // after End keeps it out of the figures checked above.
    mxDestroyArray(result);
}

TEST(CallRecord, EachEventCountsInTheInnermostCallAndPersistenceInItsOwner) {
    CallBoundary outer("record_outer");
    void *outerBlock = mxMalloc(8);
    void *madeInInner = nullptr;
    {
        CallBoundary inner("record_inner");
        madeInInner = mxMalloc(16);
        mexMakeMemoryPersistent(madeInInner);
        mexMakeMemoryPersistent(outerBlock);  // the outer call's block, made persistent by the inner call
        inner.End();
        EXPECT_EQ(Describe(inner.Memory().allocated), Describe(Figures(1, 16, 0)));
        // Two blocks, 16 + 8 = 24 bytes, although this call allocated only 16. Persistence is
        // credited to the call that asks for it, not to the one that allocated the block.
        EXPECT_EQ(Describe(inner.Memory().madePersistent), Describe(Figures(2, 24, 0)));
        EXPECT_EQ(Describe(inner.Memory().released), Describe(Figures(0, 0, 0)));
    }
    // The holdings outlast the inner call and stay under its name, including the 8 bytes that came
    // from the outer call.
    EXPECT_EQ(Describe(HeldBy("record_inner")), Describe(Figures(2, 24, 0)));
    EXPECT_EQ(Describe(HeldBy("record_outer")), Describe(Figures(0, 0, 0)));
    // With the inner call ended, the outer one is innermost again, so both frees go into its
    // record. Its persistentFreed of 24 bytes can therefore exceed the 8 bytes it allocated.
    mxFree(madeInInner);
    mxFree(outerBlock);
    outer.End();
    EXPECT_EQ(Describe(outer.Memory().allocated), Describe(Figures(1, 8, 0)));
    EXPECT_EQ(Describe(outer.Memory().persistentFreed), Describe(Figures(2, 24, 0)));
    EXPECT_EQ(Describe(HeldBy("record_inner")), Describe(Figures(0, 0, 0)));
    // Memory handled outside any call is in no record.
    const std::size_t heldBefore = HeldBy("").blocks;
    // The outer call is still in scope but has ended, so this block is made outside any call. Its
    // entry may already hold memory from elsewhere, hence the comparison with the count taken just
    // before.
    void *loose = mxMalloc(4);
    mexMakeMemoryPersistent(loose);
    EXPECT_EQ(HeldBy("").blocks, heldBefore + 1);
    mxFree(loose);
}

TEST(AllocationFailure, FailsTheKthAllocationInEachMode) {
    CallBoundary call;
    // Arms the second allocation from here. The malloc is the first and succeeds, the matrix is
    // the second and gives null, and the calloc after it succeeds again. Blocks and arrays thus
    // advance the same counter.
    FailAllocation(2, FailureMode::kOnce);
    EXPECT_NE(mxMalloc(1), nullptr);
    EXPECT_EQ(mxCreateDoubleMatrix(1, 1, mxREAL), nullptr);
    EXPECT_TRUE(AllocationFailureMet());
    EXPECT_NE(mxCalloc(1, 1), nullptr);

    // In this mode the failures go on from the chosen allocation, so later requests give null as
    // well until the failure is cleared.
    FailAllocation(1, FailureMode::kAlways);
    EXPECT_EQ(mxMalloc(1), nullptr);
    EXPECT_EQ(mxCalloc(1, 1), nullptr);
    EXPECT_EQ(mxDuplicateArray(nullptr), nullptr);
    ClearAllocationFailure();
    EXPECT_NE(mxMalloc(1), nullptr);

    // Here the failing allocation does not return null but unwinds out of the lambda, and
    // RunInCall hands back the error text. The ADD_FAILURE line is reached only if the allocation
    // returned.
    FailAllocation(1, FailureMode::kEndCall);
    const auto ended = RunInCall([] {
        mxMalloc(1);
        ADD_FAILURE() << "the allocation should have ended the call";
    });
    ClearAllocationFailure();
    EXPECT_EQ(ended.value_or(""), "Out of memory.");
}

TEST(Errors, ErrMsgTxtUnwindsToTheCallBoundaryAndReleasesTheCall) {
    // Declared outside the lambda and captured by reference, because the lambda's own locals are
    // gone once the error has unwound and the pointer is still needed to ask whether the block was
    // released.
    void *block = nullptr;
    const auto error = RunInCall([&] {
        block = mxMalloc(4);
        mexErrMsgTxt("stop here");
        ADD_FAILURE() << "mexErrMsgTxt returned";
    });
    EXPECT_EQ(error.value_or(""), "stop here");
    EXPECT_FALSE(IsLiveBlock(block));
    // A call that runs to its end gives an empty optional. That is how callers tell success from
    // an error.
    EXPECT_FALSE(RunInCall([] {}).has_value());
}

TEST(Transcript, CollectsPrintedTextAndWarningsInOrder) {
    // Both calls return what has been collected and empty it. Draining here keeps text printed by
    // earlier tests out of the comparisons.
    TakeTranscript();
    TakeWarnings();
    mexPrintf("a %d %s\n", 1, "b");
    mexWarnMsgTxt("careful");
    // A warning lands in two places: in the transcript with a prefix and a line end, in the order
    // it was printed, and in the list of warnings as the bare text.
    EXPECT_EQ(TakeTranscript(), "a 1 b\nWarning: careful\n");
    EXPECT_EQ(TakeWarnings(), std::vector<std::string>{"careful"});
    EXPECT_EQ(TakeTranscript(), "");
}

// Each warning keeps the identifier it was issued with ("" without one), in
// the order issued; its text is formatted and shown as any warning is. The
// texts alone and the records take the same pending warnings.
TEST(Transcript, KeepsEachWarningsIdentifierWithItsText) {
    TakeTranscript();
    TakeWarnings();
    mexWarnMsgIdAndTxt("kestovar:first", "%s %d", "one", 1);
    mexWarnMsgTxt("plain");
    mexWarnMsgIdAndTxt("other:second", "%s", "100% literal");
    EXPECT_EQ(Records().pendingWarnings, 3u);
    const std::vector<WarningRecord> expected = {
        {"kestovar:first", "one 1"}, {"", "plain"}, {"other:second", "100% literal"}};
    EXPECT_EQ(TakeWarningRecords(), expected);
    EXPECT_EQ(TakeTranscript(), "Warning: one 1\nWarning: plain\nWarning: 100% literal\n");
    EXPECT_TRUE(TakeWarnings().empty()) << "the records took them";

    mexWarnMsgIdAndTxt("kestovar:first", "taken as text");
    EXPECT_EQ(TakeWarnings(), std::vector<std::string>{"taken as text"});
    EXPECT_TRUE(TakeWarningRecords().empty()) << "the texts took them";
    TakeTranscript();
}

// As in the host, calling a function that does not exist, or one that gives
// fewer results than asked for, is an error that ends the call; a failure the
// function reports by its status is returned.
TEST(CallMatlab, ReachesRegisteredFunctionsOnlyAndEndsTheCallOnWhatTheHostTakesForAnError) {
    // The registered function captures these two by reference, so changing them steers its next
    // answer without registering it again.
    int status = 0;
    bool answers = true;
    RegisterFunction("answer", [&](int nlhs, mxArray *plhs[], int nrhs, mxArray *[]) {
        EXPECT_EQ(nlhs, 1);
        EXPECT_EQ(nrhs, 0);
        if (status == 0 && answers) plhs[0] = mxCreateDoubleScalar(42.0);
        return status;
    });
    mxArray *result = nullptr;
    EXPECT_FALSE(RunInCall([&] {
        EXPECT_EQ(mexCallMATLAB(1, &result, 0, nullptr, "answer"), 0);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(mxGetScalar(result), 42.0);
        // A status other than 0 is passed back as the return value and the call goes on. The
        // result is reset first, so that the null check cannot pass or fail on the array from the
        // previous call.
        status = 3;
        result = nullptr;
        EXPECT_EQ(mexCallMATLAB(1, &result, 0, nullptr, "answer"), 3);
        EXPECT_EQ(result, nullptr);
    }));
    // Success is now reported while the requested result stays null, which ends the call with an
    // error in contrast to the reported failure above.
    status = 0;
    answers = false;
    EXPECT_EQ(RunInCall([&] { mexCallMATLAB(1, &result, 0, nullptr, "answer"); }).value_or(""),
              "mexCallMATLAB: 'answer' did not give every result asked for");
    EXPECT_EQ(RunInCall([&] { mexCallMATLAB(1, &result, 0, nullptr, "missing"); }).value_or(""),
              "mexCallMATLAB: there is no function named 'missing'");
    // Besides setting up the last check, this must happen before the test returns: the table would
    // otherwise keep a function with references to dead locals.
    UnregisterFunction("answer");
    EXPECT_EQ(RunInCall([&] { mexCallMATLAB(1, &result, 0, nullptr, "answer"); }).value_or(""),
              "mexCallMATLAB: there is no function named 'answer'");
}

TEST(Arrays, ClassesShapesAndData) {
    CallBoundary call;
    struct Case {
        mxArray *array;
        mxClassID id;
        const char *name;
        std::size_t elementSize;
        bool numeric;
        mwSize m, n;
    } cases[] = {
        {mxCreateDoubleMatrix(2, 3, mxREAL), mxDOUBLE_CLASS, "double", 8, true, 2, 3},
        {mxCreateNumericMatrix(1, 1, mxSINGLE_CLASS, mxREAL), mxSINGLE_CLASS, "single", 4, true, 1, 1},
        {mxCreateNumericMatrix(1, 1, mxINT8_CLASS, mxREAL), mxINT8_CLASS, "int8", 1, true, 1, 1},
        {mxCreateNumericMatrix(1, 1, mxUINT16_CLASS, mxREAL), mxUINT16_CLASS, "uint16", 2, true, 1, 1},
        {mxCreateNumericMatrix(1, 1, mxINT64_CLASS, mxREAL), mxINT64_CLASS, "int64", 8, true, 1, 1},
        {mxCreateLogicalMatrix(1, 1), mxLOGICAL_CLASS, "logical", 1, false, 1, 1},
        {mxCreateString("ab"), mxCHAR_CLASS, "char", 2, false, 1, 2},
        {mxCreateCellMatrix(1, 2), mxCELL_CLASS, "cell", sizeof(void *), false, 1, 2},
        // A handle of a class without a creation function is a scalar.
        {CreateArrayOfClass(mxFUNCTION_CLASS), mxFUNCTION_CLASS, "function_handle", 0, false, 1, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(mxGetClassID(c.array), c.id) << c.name;
        EXPECT_STREQ(mxGetClassName(c.array), c.name);
        EXPECT_EQ(mxGetElementSize(c.array), c.elementSize) << c.name;
        EXPECT_EQ(mxIsNumeric(c.array), c.numeric) << c.name;
        EXPECT_EQ(mxGetM(c.array), c.m) << c.name;
        EXPECT_EQ(mxGetN(c.array), c.n) << c.name;
    }
    // Characters are 16-bit units.
    const auto *chars = static_cast<const mxChar *>(mxGetData(cases[6].array));
    EXPECT_EQ(chars[0], u'a');
    EXPECT_EQ(chars[1], u'b');
    // Three dimensions: N is the product of all after the first; trailing 1s drop.
    const mwSize dims[] = {2, 3, 4, 1};
    mxArray *cube = mxCreateNumericArray(4, dims, mxDOUBLE_CLASS, mxREAL);
    EXPECT_EQ(mxGetNumberOfDimensions(cube), 3u);
    EXPECT_EQ(mxGetN(cube), 12u);
    EXPECT_EQ(mxGetNumberOfElements(cube), 24u);
    // Empty arrays have no data; complex arrays have both parts.
    mxArray *empty = mxCreateDoubleMatrix(0, 3, mxREAL);
    EXPECT_TRUE(mxIsEmpty(empty));
    EXPECT_EQ(mxGetData(empty), nullptr);
    mxArray *complex = mxCreateDoubleMatrix(1, 1, mxCOMPLEX);
    EXPECT_TRUE(mxIsComplex(complex));
    EXPECT_NE(mxGetPi(complex), nullptr);
    // A duplicate is deep.
    mxGetPr(cases[0].array)[5] = 7.0;
    mxArray *copy = mxDuplicateArray(cases[0].array);
    mxGetPr(cases[0].array)[5] = 0.0;
    EXPECT_EQ(mxGetPr(copy)[5], 7.0);
    // A cell owns what is set into it.
    mxArray *element = mxCreateDoubleScalar(1.0);
    mxSetCell(cases[7].array, 1, element);
    EXPECT_EQ(mxGetCell(cases[7].array, 1), element);
    const char *fields[] = {"a"};
    EXPECT_TRUE(mxIsStruct(mxCreateStructMatrix(1, 1, 1, fields)));
}

// What the host's documentation gives for the data and shape of every class
// the stand-in has: empty arrays have no data, every array has at least two
// dimensions, logical and character arrays are not numeric.
TEST(Arrays, EmptyArraysHaveNoDataAndEveryArrayAtLeastTwoDimensions) {
    CallBoundary call;
    const mwSize noDims[1] = {0};
    const mwSize oneDim[1] = {4};
    const mwSize emptyCube[3] = {2, 0, 3};
    // The dims column is the count expected back, not the count passed in: arrays created with
    // none or one dimension still report two. Row 9 is read by index after the loop, so the order
    // matters.
    const struct {
        const char *what;
        mxArray *array;
        mwSize dims;
        bool empty;
    } cases[] = {
        {"0x0 double", mxCreateDoubleMatrix(0, 0, mxREAL), 2, true},
        {"0x3 complex double", mxCreateDoubleMatrix(0, 3, mxCOMPLEX), 2, true},
        {"0x1 int8", mxCreateNumericMatrix(0, 1, mxINT8_CLASS, mxREAL), 2, true},
        {"2x0x3 single", mxCreateNumericArray(3, emptyCube, mxSINGLE_CLASS, mxREAL), 3, true},
        {"no dimensions", mxCreateNumericArray(0, noDims, mxDOUBLE_CLASS, mxREAL), 2, true},
        {"1x0 logical", mxCreateLogicalMatrix(1, 0), 2, true},
        {"empty string", mxCreateString(""), 2, true},
        {"0x0 char", mxCreateCharArray(2, emptyCube + 1), 2, true},
        {"0x2 cell", mxCreateCellMatrix(0, 2), 2, true},
        {"one dimension", mxCreateNumericArray(1, oneDim, mxUINT32_CLASS, mxREAL), 2, false},
        {"4 logical", mxCreateLogicalArray(1, oneDim), 2, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(mxIsEmpty(c.array), c.empty) << c.what;
        EXPECT_EQ(mxGetNumberOfDimensions(c.array), c.dims) << c.what;
        // The two arrays of four elements do have data, so only the empty ones go on to the null
        // checks.
        if (!c.empty) continue;
        EXPECT_EQ(mxGetData(c.array), nullptr) << c.what;
        EXPECT_EQ(mxGetImagData(c.array), nullptr) << c.what;
        EXPECT_EQ(mxGetPr(c.array), nullptr) << c.what;
        EXPECT_EQ(mxGetPi(c.array), nullptr) << c.what;
    }
    // A single dimension of 4 is filled up with a 1 and becomes a 4x1 column.
    EXPECT_EQ(mxGetDimensions(cases[9].array)[0], 4u);
    EXPECT_EQ(mxGetDimensions(cases[9].array)[1], 1u);
    // mxGetPr is for double arrays only.
    EXPECT_EQ(mxGetPr(mxCreateNumericMatrix(1, 1, mxSINGLE_CLASS, mxREAL)), nullptr);
    EXPECT_EQ(mxGetPr(mxCreateString("a")), nullptr);
}

// mxGetScalar reads the first element of an array of any class with
// elements, converted to double; the host takes no empty, cell or structure
// array there, and the stand-in ends the call for one.
TEST(Arrays, GetScalarReadsTheFirstElementAndEndsTheCallForAnArrayWithoutOne) {
    const char *fields[] = {"a"};
    const struct {
        const char *what;
        // A factory and not a ready array, so that the array is created inside the call that reads
        // it and is released with that call, also when the read ends in an error.
        std::function<mxArray *()> make;
        double value;  // read, when the call goes on
        bool ends;
    } cases[] = {
        {"double", [] { return mxCreateDoubleScalar(-2.5); }, -2.5, false},
        {"int16", [] {
             mxArray *a = mxCreateNumericMatrix(2, 1, mxINT16_CLASS, mxREAL);
             // A negative value that does not fit in 8 bits, so the right result needs both the
             // full width and the sign of the element.
             static_cast<int16_t *>(mxGetData(a))[0] = -300;
             return a;
         }, -300.0, false},
        {"uint64", [] {
             mxArray *a = mxCreateNumericMatrix(1, 1, mxUINT64_CLASS, mxREAL);
             static_cast<uint64_t *>(mxGetData(a))[0] = 1u << 20;
             return a;
         }, 1048576.0, false},
        {"logical", [] {
             mxArray *a = mxCreateLogicalMatrix(1, 1);
             static_cast<mxLogical *>(mxGetData(a))[0] = 1;
             return a;
         }, 1.0, false},
        {"char", [] { return mxCreateString("A"); }, 65.0, false},
        {"0x0 double", [] { return mxCreateDoubleMatrix(0, 0, mxREAL); }, 0.0, true},
        {"1x0 logical", [] { return mxCreateLogicalMatrix(1, 0); }, 0.0, true},
        {"empty string", [] { return mxCreateString(""); }, 0.0, true},
        {"1x1 cell", [] { return mxCreateCellMatrix(1, 1); }, 0.0, true},
        {"1x1 struct", [&] { return mxCreateStructMatrix(1, 1, 1, fields); }, 0.0, true},
        {"function handle", [] { return CreateArrayOfClass(mxFUNCTION_CLASS); }, 0.0, true},
    };
    for (const auto &c : cases) {
        double value = 0.0;
        // Set only after mxGetScalar has come back. It separates an error that really ended the
        // call from one that was merely reported.
        bool returned = false;
        const auto error = RunInCall([&] {
            value = mxGetScalar(c.make());
            returned = true;
        });
        EXPECT_EQ(error.has_value(), c.ends) << c.what;
        EXPECT_EQ(returned, !c.ends) << c.what;
        if (!c.ends) {
            EXPECT_EQ(value, c.value) << c.what;
        }
    }
}

// A duplicate of an array of each class the stand-in has is deep: it has the
// class, shape, complexity, fields and values of its source, and nothing of
// it is shared with the source.
TEST(Arrays, DuplicatesOfEveryClassAreDeep) {
    CallBoundary call;
    const char *fields[] = {"first", "second"};
    std::vector<mxArray *> sources;
    // Walks the class identifiers as consecutive integers, both ends included. A class without a
    // case of its own is still covered by the default branch.
    for (int id = mxUNKNOWN_CLASS; id <= mxOBJECT_CLASS; ++id) {
        const auto classId = static_cast<mxClassID>(id);
        switch (classId) {
        case mxCELL_CLASS: {
            // Slot 0 is left unset, so the duplicate is also tested on a cell with a null element.
            mxArray *cell = mxCreateCellMatrix(1, 2);
            mxSetCell(cell, 1, mxCreateString("in a cell"));
            sources.push_back(cell);
            break;
        }
        case mxSTRUCT_CLASS: sources.push_back(mxCreateStructMatrix(2, 1, 2, fields)); break;
        case mxLOGICAL_CLASS: sources.push_back(mxCreateLogicalMatrix(2, 2)); break;
        case mxCHAR_CLASS: sources.push_back(mxCreateString("chars")); break;
        case mxDOUBLE_CLASS: sources.push_back(mxCreateDoubleMatrix(2, 3, mxCOMPLEX)); break;
        default:
            // Relies on the identifiers from single to uint64 being consecutive. The remaining
            // classes go through CreateArrayOfClass.
            if (classId >= mxSINGLE_CLASS && classId <= mxUINT64_CLASS) {
                sources.push_back(mxCreateNumericMatrix(3, 1, classId, mxREAL));
            } else {
                sources.push_back(CreateArrayOfClass(classId));
            }
        }
    }
    for (mxArray *source : sources) {
        const std::string what = mxGetClassName(source);
        // Every byte of the data numbered, so that a copy shows each one.
        const std::size_t bytes = mxGetNumberOfElements(source) * mxGetElementSize(source);
        // Cells and structures are left out because their data are slots for other arrays. Writing
        // byte patterns over them would destroy the pointers that the duplicate has to follow.
        if (mxGetData(source) != nullptr && !mxIsCell(source) && !mxIsStruct(source)) {
            // The values run from 1 to 250 and are never 0, so a byte left at zero in the copy
            // shows up. The 2x3 double, for example, gets 1 to 48.
            for (std::size_t i = 0; i < bytes; ++i) static_cast<unsigned char *>(mxGetData(source))[i] = 1 + i % 250;
        }
        // Index 5 is the last of the six elements of the 2x3 complex matrix, the one source here
        // created as complex. A smaller complex source would be written past its end.
        if (mxGetImagData(source) != nullptr) static_cast<double *>(mxGetImagData(source))[5] = -1.0;
        mxArray *copy = mxDuplicateArray(source);
        ASSERT_NE(copy, nullptr) << what;
        EXPECT_EQ(mxGetClassID(copy), mxGetClassID(source)) << what;
        EXPECT_EQ(mxIsComplex(copy), mxIsComplex(source)) << what;
        EXPECT_EQ(mxGetNumberOfFields(copy), mxGetNumberOfFields(source)) << what;
        // Stops the test on a mismatch, because the loop below reads the copy's dimensions by the
        // source's count.
        ASSERT_EQ(mxGetNumberOfDimensions(copy), mxGetNumberOfDimensions(source)) << what;
        for (mwSize d = 0; d < mxGetNumberOfDimensions(source); ++d) {
            EXPECT_EQ(mxGetDimensions(copy)[d], mxGetDimensions(source)[d]) << what;
        }
        if (mxIsCell(source)) {
            EXPECT_EQ(mxGetCell(copy, 0), nullptr);
            ASSERT_NE(mxGetCell(copy, 1), nullptr);
            // A different pointer shows that the element itself was duplicated. The comparison
            // below of its 9 characters shows that the content came along.
            EXPECT_NE(mxGetCell(copy, 1), mxGetCell(source, 1));
            EXPECT_EQ(std::memcmp(mxGetData(mxGetCell(copy, 1)), u"in a cell", 9 * sizeof(mxChar)), 0);
        } else if (bytes > 0 && !mxIsStruct(source)) {
            ASSERT_NE(mxGetData(copy), nullptr) << what;
            EXPECT_NE(mxGetData(copy), mxGetData(source)) << what;
            EXPECT_EQ(std::memcmp(mxGetData(copy), mxGetData(source), bytes), 0) << what;
        } else if (mxGetData(source) == nullptr) {
            EXPECT_EQ(mxGetData(copy), nullptr) << what;
        } else {
            EXPECT_NE(mxGetData(copy), mxGetData(source)) << what;  // a structure's own field slots
        }
        if (mxIsComplex(source)) {
            ASSERT_NE(mxGetImagData(copy), nullptr);
            EXPECT_NE(mxGetImagData(copy), mxGetImagData(source));
            EXPECT_EQ(static_cast<double *>(mxGetImagData(copy))[5], -1.0);
        }
    }
}

// Runs `body` in a call of its own with the label `label` ("" for none) and
// gives the error the call ended with; the code after a refused handle never
// runs.
std::optional<std::string> RunLabelled(const std::string &label, const std::function<void()> &body) {
    CallBoundary call("handle_test_owner");
    if (!label.empty()) call.SetLabel(label);
    try {
        body();
    } catch (const MexError &error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

// One use of an array handle by a function of the runtime.
struct HandleUse {
    const char *function;
    std::function<void(mxArray *)> use;
};

// Every function that takes an array checks it before reading it. A handle
// released at the end of a call, or destroyed, is refused in a later call
// with the function's name and where the array went, as that call's error.
TEST(ReleasedArrays, AreRefusedByEveryFunctionNamingWhereTheyWent) {
    // The arrays the uses need besides the handle, made before any array is
    // released so that none of them can take a released one's address.
    mxArray *cell = mxCreateCellMatrix(1, 1);
    RegisterFunction("handle_test_echo", [](int, mxArray *plhs[], int, mxArray *prhs[]) {
        plhs[0] = mxDuplicateArray(prhs[0]);
        return 0;
    });
    const HandleUse uses[] = {
        {"mxGetPr", [](mxArray *a) { mxGetPr(a); }},
        {"mxGetPi", [](mxArray *a) { mxGetPi(a); }},
        {"mxGetData", [](mxArray *a) { mxGetData(a); }},
        {"mxGetImagData", [](mxArray *a) { mxGetImagData(a); }},
        {"mxGetNumberOfElements", [](mxArray *a) { mxGetNumberOfElements(a); }},
        {"mxGetM", [](mxArray *a) { mxGetM(a); }},
        {"mxGetN", [](mxArray *a) { mxGetN(a); }},
        {"mxGetDimensions", [](mxArray *a) { mxGetDimensions(a); }},
        {"mxGetNumberOfDimensions", [](mxArray *a) { mxGetNumberOfDimensions(a); }},
        {"mxGetScalar", [](mxArray *a) { mxGetScalar(a); }},
        {"mxGetClassID", [](mxArray *a) { mxGetClassID(a); }},
        {"mxGetClassName", [](mxArray *a) { mxGetClassName(a); }},
        {"mxGetElementSize", [](mxArray *a) { mxGetElementSize(a); }},
        {"mxGetCell", [](mxArray *a) { mxGetCell(a, 0); }},
        {"mxGetNumberOfFields", [](mxArray *a) { mxGetNumberOfFields(a); }},
        {"mxIsEmpty", [](mxArray *a) { mxIsEmpty(a); }},
        {"mxIsDouble", [](mxArray *a) { mxIsDouble(a); }},
        {"mxIsNumeric", [](mxArray *a) { mxIsNumeric(a); }},
        {"mxIsSparse", [](mxArray *a) { mxIsSparse(a); }},
        {"mxGetIr", [](mxArray *a) { mxGetIr(a); }},
        {"mxGetJc", [](mxArray *a) { mxGetJc(a); }},
        {"mxGetNzmax", [](mxArray *a) { mxGetNzmax(a); }},
        {"mxDuplicateArray", [](mxArray *a) { mxDuplicateArray(a); }},
        {"mxSetCell", [](mxArray *a) { mxSetCell(a, 0, nullptr); }},
        {"mxSetCell", [cell](mxArray *a) { mxSetCell(cell, 0, a); }},
        {"mexMakeArrayPersistent", [](mxArray *a) { mexMakeArrayPersistent(a); }},
        {"mexCallMATLAB", [](mxArray *a) {
             mxArray *result = nullptr;
             mexCallMATLAB(1, &result, 1, &a, "handle_test_echo");
         }},
        {"mxDestroyArray", [](mxArray *a) { mxDestroyArray(a); }},
    };
    for (const HandleUse &use : uses) {
        const std::string again = std::string(use.function) == "mxDestroyArray" ? "already " : "";
        // Released at the end of the call that made it.
        mxArray *released = nullptr;
        EXPECT_FALSE(RunLabelled("mdlOutputs, step 1", [&] { released = mxCreateDoubleMatrix(1, 1, mxREAL); }));
        ASSERT_FALSE(IsLiveArray(released)) << use.function;
        bool returned = false;
        EXPECT_EQ(RunLabelled("mdlOutputs, step 2",
                              [&] {
                                  use.use(released);
                                  returned = true;
                              })
                      .value_or("(no error)"),
                  std::string(use.function) + " was given an array " + again +
                      "released at the end of mdlOutputs, step 1");
        EXPECT_FALSE(returned) << use.function;

        // Destroyed during a call; the use comes after that call.
        mxArray *destroyed = nullptr;
        EXPECT_FALSE(RunLabelled("mdlUpdate, step 3", [&] {
            destroyed = mxCreateCellMatrix(1, 1);
            mxDestroyArray(destroyed);
        }));
        ASSERT_FALSE(IsLiveArray(destroyed)) << use.function;
        EXPECT_EQ(RunLabelled("mdlTerminate", [&] { use.use(destroyed); }).value_or("(no error)"),
                  std::string(use.function) + " was given an array " + again + "destroyed in mdlUpdate, step 3");
    }
    UnregisterFunction("handle_test_echo");
    mxDestroyArray(cell);
}

// The call's part of the message: its label, "a call" without one, and
// "outside any call" for an array destroyed with no call open; the innermost
// open call counts. Elements of a cell are known too: destroyed with their
// cell, displaced by mxSetCell, or still held by the cell.
TEST(ReleasedArrays, SayWhichCallReleasedThemAndHow) {
    const auto refusal = [](mxArray *array) {
        EXPECT_FALSE(IsLiveArray(array));
        return RunLabelled("mdlOutputs, step 9", [&] { mxGetN(array); }).value_or("(no error)");
    };
    mxArray *unlabelled = nullptr;
    mxArray *destroyedUnlabelled = nullptr;
    EXPECT_FALSE(RunLabelled("", [&] {
        unlabelled = mxCreateString("gone");
        destroyedUnlabelled = mxCreateString("gone too");
        mxDestroyArray(destroyedUnlabelled);
    }));
    EXPECT_EQ(refusal(unlabelled), "mxGetN was given an array released at the end of a call");
    EXPECT_EQ(refusal(destroyedUnlabelled), "mxGetN was given an array destroyed in a call");

    mxArray *outside = mxCreateDoubleScalar(1.0);
    mxDestroyArray(outside);
    EXPECT_EQ(refusal(outside), "mxGetN was given an array destroyed outside any call");

    // An array used last, just before it went, is refused all the same: at
    // the end of its call, destroyed, or destroyed with the cell holding it.
    mxArray *usedLast = nullptr;
    EXPECT_FALSE(RunLabelled("mdlOutputs, step 5", [&] {
        usedLast = mxCreateDoubleScalar(7.0);
        EXPECT_EQ(mxGetScalar(usedLast), 7.0);
    }));
    EXPECT_EQ(refusal(usedLast), "mxGetN was given an array released at the end of mdlOutputs, step 5");
    mxArray *usedThenDestroyed = mxCreateDoubleScalar(8.0);
    EXPECT_EQ(mxGetScalar(usedThenDestroyed), 8.0);
    mxDestroyArray(usedThenDestroyed);
    EXPECT_EQ(refusal(usedThenDestroyed), "mxGetN was given an array destroyed outside any call");
    mxArray *holder = mxCreateCellMatrix(1, 1);
    mxSetCell(holder, 0, mxCreateDoubleScalar(9.0));
    mxArray *element = mxGetCell(holder, 0);
    EXPECT_EQ(mxGetScalar(element), 9.0);
    mxDestroyArray(holder);
    EXPECT_EQ(refusal(element), "mxGetN was given an array destroyed outside any call");

    // Nested calls: the inner call releases its own arrays under its label;
    // what the outer call destroys afterwards is the outer call's.
    mxArray *inner = nullptr;
    mxArray *outerDestroyed = nullptr;
    {
        CallBoundary outer;
        outer.SetLabel("mdlStart");
        outerDestroyed = mxCreateDoubleScalar(2.0);
        {
            CallBoundary nested;
            nested.SetLabel("mdlCheckParameters");
            inner = mxCreateDoubleScalar(3.0);
        }
        mxDestroyArray(outerDestroyed);
        outer.SetLabel("mdlStart, relabelled");
    }
    EXPECT_EQ(refusal(inner), "mxGetN was given an array released at the end of mdlCheckParameters");
    EXPECT_EQ(refusal(outerDestroyed), "mxGetN was given an array destroyed in mdlStart");

    mxArray *withCell = nullptr;
    mxArray *displaced = nullptr;
    std::optional<std::string> heldError;
    std::optional<std::string> persistError;
    EXPECT_FALSE(RunLabelled("mdlInitializeSizes", [&] {
        mxArray *cell = mxCreateCellMatrix(1, 2);
        withCell = mxCreateDoubleScalar(4.0);
        displaced = mxCreateDoubleScalar(5.0);
        mxSetCell(cell, 0, withCell);
        mxSetCell(cell, 1, displaced);
        mxSetCell(cell, 1, mxCreateDoubleScalar(6.0));
        heldError = RunLabelled("inner", [&] { mxDestroyArray(withCell); });
        persistError = RunLabelled("inner", [&] { mexMakeArrayPersistent(withCell); });
        EXPECT_TRUE(IsLiveArray(withCell));
        mxDestroyArray(cell);
    }));
    EXPECT_EQ(heldError.value_or("(no error)"),
              "mxDestroyArray was given an array that a cell holds (it goes with the cell)");
    EXPECT_EQ(persistError.value_or("(no error)"),
              "mexMakeArrayPersistent was given an array that a cell holds (it goes with the cell)");
    EXPECT_EQ(refusal(withCell), "mxGetN was given an array destroyed in mdlInitializeSizes");
    EXPECT_EQ(refusal(displaced), "mxGetN was given an array released by mxSetCell in mdlInitializeSizes");
}

// A handle the runtime never handed out is refused without being read: a
// null one, and one that points at memory of the caller's own.
TEST(ReleasedArrays, AHandleNeverMadeIsRefusedUnread) {
    alignas(16) unsigned char notAnArray[256] = {};
    auto *forged = reinterpret_cast<mxArray *>(notAnArray);
    EXPECT_EQ(RunLabelled("mdlOutputs, step 1", [&] { mxGetPr(nullptr); }).value_or("(no error)"),
              "mxGetPr was given a null array");
    EXPECT_EQ(RunLabelled("mdlOutputs, step 1", [&] { mxGetM(forged); }).value_or("(no error)"),
              "mxGetM was given an array the runtime never made, or released before the last 4096 releases it "
              "remembers");
    EXPECT_EQ(RunLabelled("", [&] { mxDestroyArray(forged); }).value_or("(no error)"),
              "mxDestroyArray was given an array the runtime never made, or released before the last 4096 "
              "releases it remembers");
    // What the runtime does accept without an array stays accepted.
    EXPECT_FALSE(RunLabelled("", [] {
        mxDestroyArray(nullptr);
        EXPECT_EQ(mxDuplicateArray(nullptr), nullptr);
    }));
}

// The record of releases keeps the last kRememberedReleases: an array
// released before them is told as one the runtime does not know.
TEST(ReleasedArrays, TheRecordKeepsTheLastReleasesOnly) {
    constexpr std::size_t kCount = kRememberedReleases + 1000;
    std::vector<mxArray *> released;
    EXPECT_FALSE(RunLabelled("mdlOutputs, step 4", [&] {
        for (std::size_t i = 0; i < kCount; ++i) released.push_back(mxCreateDoubleScalar(1.0));
    }));
    EXPECT_EQ(Records().rememberedReleases, kRememberedReleases);
    std::size_t told = 0;
    std::size_t forgotten = 0;
    for (mxArray *array : released) {
        ASSERT_FALSE(IsLiveArray(array));
        const std::string error = RunLabelled("later", [&] { mxIsEmpty(array); }).value_or("(no error)");
        if (error == "mxIsEmpty was given an array released at the end of mdlOutputs, step 4") {
            ++told;
        } else {
            EXPECT_EQ(error.rfind("mxIsEmpty was given an array the runtime never made", 0), 0u) << error;
            ++forgotten;
        }
    }
    EXPECT_EQ(told, kRememberedReleases);
    EXPECT_EQ(forgotten, kCount - kRememberedReleases);
}

// Over 200,000 calls, as a model of tens of thousands of blocks makes, the
// runtime's own records hold no more than before: no name per call, no
// release past the bound, no warning or text the host has taken, no call
// left open, no memory of the calls left live.
TEST(RuntimeRecords, StayBoundedOverManyCalls) {
    const char *const owners[] = {"bounded_owner_a", "bounded_owner_b", ""};
    for (const char *owner : owners) CallBoundary warmUp(owner);
    TakeWarnings();
    TakeTranscript();
    const RuntimeRecords before = Records();
    const std::size_t arraysBefore = LiveArrayCount();
    const std::size_t blocksBefore = LiveBlockCount();
    constexpr int kCalls = 200000;
    for (int i = 0; i < kCalls; ++i) {
        CallBoundary call(owners[i % 3]);
        call.SetLabel("mdlOutputs, step " + std::to_string(i));
        mxCreateDoubleScalar(i);
        mxDestroyArray(mxCreateDoubleMatrix(1, 2, mxREAL));
        mxMalloc(8);
        if (i % 1000 == 0) mexWarnMsgIdAndTxt("kestovar:bounded", "step %d", i);
        call.End();
        // The host takes each call's text and warnings.
        TakeTranscript();
        TakeWarningRecords();
    }
    const RuntimeRecords after = Records();
    EXPECT_EQ(after.ownerNames, before.ownerNames);
    EXPECT_LE(after.rememberedReleases, kRememberedReleases);
    EXPECT_EQ(after.openCalls, before.openCalls);
    EXPECT_EQ(after.pendingWarnings, 0u);
    EXPECT_EQ(after.transcriptBytes, 0u);
    EXPECT_EQ(LiveArrayCount(), arraysBefore);
    EXPECT_EQ(LiveBlockCount(), blocksBefore);
}

// A sparse array's parts as the runtime hands them out.
struct SparseParts {
    std::vector<double> stored;  // the first jc[n] stored values
    std::vector<mwIndex> rows;
    std::vector<mwIndex> columnStarts;
};

// Takes a sparse array only, since a full one has null column starts. There are n + 1 starts and
// the last is the number of stored elements, so the loop stops there and leaves spare room up to
// nzmax unread. Logical values are read through mxGetData because mxGetPr gives null for them.
SparseParts PartsOf(const mxArray *array) {
    SparseParts parts;
    const mwIndex *jc = mxGetJc(array);
    const mwSize n = mxGetN(array);
    parts.columnStarts.assign(jc, jc + n + 1);
    for (mwIndex k = 0; k < jc[n]; ++k) {
        parts.rows.push_back(mxGetIr(array)[k]);
        parts.stored.push_back(mxIsLogical(array) ? static_cast<const mxLogical *>(mxGetData(array))[k]
                                                  : mxGetPr(array)[k]);
    }
    return parts;
}

TEST(SparseArrays, AreLaidOutInCompressedColumnsWithTheFullShape) {
    CallBoundary call;
    // A new sparse array stores nothing and has room for nzmax elements.
    mxArray *fresh = mxCreateSparse(3, 2, 4, mxREAL);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(mxIsSparse(fresh));
    EXPECT_TRUE(mxIsDouble(fresh));
    EXPECT_TRUE(mxIsNumeric(fresh));
    EXPECT_FALSE(mxIsLogical(fresh));
    EXPECT_FALSE(mxIsComplex(fresh));
    EXPECT_FALSE(mxIsEmpty(fresh));
    EXPECT_STREQ(mxGetClassName(fresh), "double");
    EXPECT_EQ(mxGetM(fresh), 3u);
    EXPECT_EQ(mxGetN(fresh), 2u);
    EXPECT_EQ(mxGetNumberOfDimensions(fresh), 2u);
    EXPECT_EQ(mxGetDimensions(fresh)[0], 3u);
    EXPECT_EQ(mxGetDimensions(fresh)[1], 2u);
    EXPECT_EQ(mxGetNumberOfElements(fresh), 6u) << "the full shape's count";
    EXPECT_EQ(mxGetNzmax(fresh), 4u);
    EXPECT_EQ(PartsOf(fresh).columnStarts, (std::vector<mwIndex>{0, 0, 0}));
    EXPECT_NE(mxGetPr(fresh), nullptr);
    EXPECT_EQ(mxGetData(fresh), mxGetPr(fresh));
    EXPECT_NE(mxGetIr(fresh), nullptr);
    EXPECT_EQ(mxGetScalar(fresh), 0.0) << "nothing stored";

    // [0 7; 5 0; 0 9]: two columns of one and two stored elements.
    const double full[] = {0, 5, 0, 7, 0, 9};
    // The input is read column by column: 0 5 0, then 7 0 9. The stored values are 5, 7, 9 in rows
    // 1, 0, 2. Column j occupies positions from its start up to the next start, so the starts 0,
    // 1, 3 give one element and then two.
    mxArray *sparse = CreateSparseFromFull(3, 2, full);
    ASSERT_NE(sparse, nullptr);
    const SparseParts parts = PartsOf(sparse);
    EXPECT_EQ(mxGetNzmax(sparse), 3u);
    EXPECT_EQ(parts.stored, (std::vector<double>{5, 7, 9}));
    EXPECT_EQ(parts.rows, (std::vector<mwIndex>{1, 0, 2}));
    EXPECT_EQ(parts.columnStarts, (std::vector<mwIndex>{0, 1, 3}));
    EXPECT_EQ(mxGetScalar(sparse), 5.0) << "the first stored element, as the host documents";

    // nzmax 0 gives room for one element; an empty sparse array has n + 1 column starts.
    mxArray *empty = mxCreateSparse(0, 0, 0, mxREAL);
    EXPECT_TRUE(mxIsSparse(empty));
    EXPECT_TRUE(mxIsEmpty(empty));
    EXPECT_EQ(mxGetNzmax(empty), 1u);
    EXPECT_EQ(mxGetJc(empty)[0], 0u);
    EXPECT_NE(mxGetPi(mxCreateSparse(2, 2, 1, mxCOMPLEX)), nullptr);
    EXPECT_TRUE(mxIsComplex(mxCreateSparse(2, 2, 1, mxCOMPLEX)));

    // Sparse logical: not numeric, no doubles, the stored bytes in the data.
    const double truths[] = {1, 0, 0, 1};
    mxArray *logical = CreateSparseFromFull(2, 2, truths, true);
    EXPECT_TRUE(mxIsSparse(logical));
    EXPECT_TRUE(mxIsLogical(logical));
    EXPECT_FALSE(mxIsNumeric(logical));
    EXPECT_FALSE(mxIsDouble(logical));
    EXPECT_EQ(mxGetPr(logical), nullptr);
    EXPECT_EQ(mxGetClassID(mxCreateSparseLogicalMatrix(4, 4, 2)), mxLOGICAL_CLASS);
    EXPECT_EQ(PartsOf(logical).stored, (std::vector<double>{1, 1}));
    EXPECT_EQ(PartsOf(logical).rows, (std::vector<mwIndex>{0, 1}));

    // A full array has no sparse parts.
    mxArray *dense = mxCreateDoubleMatrix(2, 2, mxREAL);
    EXPECT_FALSE(mxIsSparse(dense));
    EXPECT_EQ(mxGetIr(dense), nullptr);
    EXPECT_EQ(mxGetJc(dense), nullptr);
    EXPECT_EQ(mxGetNzmax(dense), 0u);
}

// The sparse creators exactly as the host makes its arrays, so that a test
// bench passes only what the host takes: the sizes in their order (a wide
// array shows a swap), room for every stored element's imaginary part, and
// nothing of the full matrix read past its m * n values.
TEST(SparseArrays, AreMadeWithTheirSizesInOrderAndRoomForEveryPart) {
    CallBoundary call;
    const struct {
        const char *what;
        mxArray *array;
    } wide[] = {
        {"mxCreateSparse", mxCreateSparse(2, 5, 3, mxREAL)},
        {"mxCreateSparseLogicalMatrix", mxCreateSparseLogicalMatrix(2, 5, 3)},
    };
    for (const auto &c : wide) {
        ASSERT_NE(c.array, nullptr) << c.what;
        EXPECT_EQ(mxGetM(c.array), 2u) << c.what;
        EXPECT_EQ(mxGetN(c.array), 5u) << c.what;
        EXPECT_EQ(mxGetNzmax(c.array), 3u) << c.what;
        EXPECT_EQ(PartsOf(c.array).columnStarts, (std::vector<mwIndex>(6, 0))) << c.what << ": one start per column";
    }

    // Every one of nzmax stored elements has its imaginary part: written,
    // read back and duplicated (the sanitizer build sees a part past the room).
    constexpr mwSize kStored = 5;
    mxArray *complex = mxCreateSparse(4, 3, kStored, mxCOMPLEX);
    ASSERT_NE(mxGetPi(complex), nullptr);
    for (mwSize k = 0; k < kStored; ++k) {
        mxGetPr(complex)[k] = static_cast<double>(k + 1);
        mxGetPi(complex)[k] = -static_cast<double>(k + 1);
    }
    mxArray *copy = mxDuplicateArray(complex);
    for (mwSize k = 0; k < kStored; ++k) {
        EXPECT_EQ(mxGetPi(complex)[k], -static_cast<double>(k + 1)) << k;
        EXPECT_EQ(mxGetPi(copy)[k], -static_cast<double>(k + 1)) << k;
        EXPECT_EQ(mxGetPr(copy)[k], static_cast<double>(k + 1)) << k;
    }

    // The full matrix is its m * n values: a nonzero value right after them
    // is not the matrix's (and the sanitizer build sees a read of a buffer
    // of exactly m * n values past its end).
    const std::vector<double> followed = {0, 5, 0, 7, 0, 9, 1.0};
    mxArray *fromFollowed = CreateSparseFromFull(3, 2, followed.data());
    EXPECT_EQ(mxGetNzmax(fromFollowed), 3u);
    EXPECT_EQ(PartsOf(fromFollowed).columnStarts, (std::vector<mwIndex>{0, 1, 3}));
    const std::vector<double> exact = {0, 0, 4};
    mxArray *fromExact = CreateSparseFromFull(1, 3, exact.data());
    EXPECT_EQ(mxGetNzmax(fromExact), 1u);
    EXPECT_EQ(PartsOf(fromExact).stored, (std::vector<double>{4}));
}

// mxGetScalar of a sparse array gives its first stored element, wherever in
// the matrix that element is, and 0 when nothing is stored, whatever the
// room for the first stored element holds.
TEST(SparseArrays, GetScalarGivesTheFirstStoredElementOrZero) {
    CallBoundary call;
    const struct {
        const char *what;
        mwSize m, n;
        std::vector<double> full;
        double value;
    } stored[] = {
        {"first column empty", 2, 2, {0, 0, 0, 3}, 3.0},
        {"in the last column of a row", 1, 3, {0, 0, -2}, -2.0},
        {"in the last row of a column", 3, 1, {0, 0, 8}, 8.0},
        {"below the first element", 2, 2, {0, 6, 0, 0}, 6.0},
        {"the first element itself", 2, 2, {1.5, 0, 0, 2}, 1.5},
    };
    for (const auto &c : stored) {
        EXPECT_EQ(mxGetScalar(CreateSparseFromFull(c.m, c.n, c.full.data())), c.value) << c.what;
        EXPECT_EQ(mxGetScalar(CreateSparseFromFull(c.m, c.n, c.full.data(), true)), 1.0) << c.what << ", logical";
    }
    // Nothing stored: 0, though the room for the first element holds a value.
    mxArray *none = mxCreateSparse(2, 2, 2, mxREAL);
    mxGetPr(none)[0] = 4.0;
    mxArray *noneLogical = mxCreateSparseLogicalMatrix(3, 1, 1);
    static_cast<mxLogical *>(mxGetData(noneLogical))[0] = 1;
    bool returned = false;
    EXPECT_FALSE(RunInCall([&] {
        EXPECT_EQ(mxGetScalar(none), 0.0);
        EXPECT_EQ(mxGetScalar(noneLogical), 0.0);
        returned = true;
    }));
    EXPECT_TRUE(returned) << "a sparse array that stores nothing has a value to give";
}

TEST(SparseArrays, AreDuplicatedDeeplyAndBelongToTheirCall) {
    const std::size_t arraysBefore = LiveArrayCount();
    const double full[] = {0, 2, 3, 0};
    mxArray *kept = nullptr;
    {
        CallBoundary call;
        mxArray *original = CreateSparseFromFull(2, 2, full);
        mxArray *copy = mxDuplicateArray(original);
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(mxIsSparse(copy));
        EXPECT_NE(mxGetIr(copy), mxGetIr(original));
        EXPECT_NE(mxGetJc(copy), mxGetJc(original));
        EXPECT_NE(mxGetPr(copy), mxGetPr(original));
        // Value and row index of the original are both overwritten, so a copy sharing either array
        // would show 8 or row 0 below. It must still read 2 in row 1 and 3 in row 0.
        mxGetPr(original)[0] = 8.0;
        mxGetIr(original)[0] = 0;
        EXPECT_EQ(PartsOf(copy).stored, (std::vector<double>{2, 3}));
        EXPECT_EQ(PartsOf(copy).rows, (std::vector<mwIndex>{1, 0}));
        EXPECT_EQ(PartsOf(copy).columnStarts, (std::vector<mwIndex>{0, 1, 2}));
        mxDestroyArray(original);
        kept = mxCreateSparseLogicalMatrix(3, 3, 2);
        mexMakeArrayPersistent(kept);
        // Taken before the call ends. The three arrays are the original, its copy and the kept
        // one; the original was freed and one was made persistent, which leaves the copy for the
        // boundary to release.
        const CallMemoryRecord record = call.Memory();
        EXPECT_EQ(record.allocated.arrays, 3u) << "each sparse array counts as one array";
        EXPECT_EQ(record.freed.arrays, 1u);
        EXPECT_EQ(record.madePersistent.arrays, 1u);
    }
    EXPECT_EQ(LiveArrayCount(), arraysBefore + 1) << "the copy went with the call";
    EXPECT_TRUE(IsLiveArray(kept));
    mxDestroyArray(kept);
    EXPECT_EQ(LiveArrayCount(), arraysBefore);
}

TEST(SparseArrays, FailToBeCreatedAsOtherArraysDo) {
    const double full[] = {1};
    const std::function<mxArray *()> creators[] = {
        [] { return mxCreateSparse(2, 2, 1, mxREAL); },
        [] { return mxCreateSparseLogicalMatrix(2, 2, 1); },
        [&] { return CreateSparseFromFull(1, 1, full); },
    };
    // A fresh boundary for each creator releases the array that the second attempt makes and
    // nobody keeps.
    for (const auto &create : creators) {
        CallBoundary call;
        FailAllocation(1, FailureMode::kOnce);
        EXPECT_EQ(create(), nullptr);
        EXPECT_TRUE(AllocationFailureMet());
        EXPECT_NE(create(), nullptr) << "only the one allocation fails";
        FailAllocation(1, FailureMode::kEndCall);
        const auto ended = RunInCall([&] {
            create();
            ADD_FAILURE() << "the allocation should have ended the call";
        });
        // Disarmed before the checks and the next round, so that a failure not yet met cannot
        // strike a later allocation.
        ClearAllocationFailure();
        EXPECT_EQ(ended.value_or(""), "Out of memory.");
    }
}

}  // namespace
}  // namespace kestovar::platform
