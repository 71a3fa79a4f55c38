// Fuzzes the reference registry and every module that keeps its records in
// it, mixed in one sequence decoded from the input and run one host call each
// on the blocks of one model: raw adds, finds, removals, claims and dumps,
// VarDec names, data references, I/O definitions and resources, the target
// definition and its placement rule, the fault manager with its definitions
// (walked, and removed while walking) and fault actions, the structure list,
// a Count lowered below the linked entries, and stray entries of the modules'
// kinds with null Data (VarDec names and resources among them). This file decodes the input and runs the operations;
// the model in fuzz/registry_model/, one file per library module, says from
// that module's rules alone what each operation must give, what it must leave
// in the root's errorStatus and print, and what the registry and every record
// in it must hold afterwards. At the end the harness releases everything and
// checks that no memory is left.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/registry_model/model.h"
#include "platform/runtime.h"
#include "support/data_ref.h"
#include "support/faults.h"
#include "support/io_definition.h"
#include "support/names.h"
#include "support/registry.h"
#include "support/struct_list.h"
#include "support/target_definition.h"

namespace {

using kestovar::fuzz::Cut;
using kestovar::fuzz::Fail;
using kestovar::fuzz::Format;
using kestovar::fuzz::FuzzInput;
using kestovar::fuzz::Show;
using kestovar::fuzz::registry_model::CString;
using kestovar::fuzz::registry_model::DataRefRules;
using kestovar::fuzz::registry_model::Entry;
using kestovar::fuzz::registry_model::EqualIgnoringCase;
using kestovar::fuzz::registry_model::Expected;
using kestovar::fuzz::registry_model::FaultDefinitionModel;
using kestovar::fuzz::registry_model::Model;
using kestovar::fuzz::registry_model::SamePrinted;
using kestovar::fuzz::registry_model::Shown;
using kestovar::fuzz::registry_model::Signature;
using kestovar::fuzz::registry_model::Text;
namespace platform = kestovar::platform;

// ---------------------------------------------------------------------------
// The model of blocks, and the inputs' vocabularies.

struct Blocks {
    // The registry hangs from this root's userData, and modules report through its errorStatus.
    // The entry point makes the three blocks share this root, so an operation made through one
    // block is seen through the others.
    BlockRecord root{};
    // Operations choose among these with Block(), which takes a decoded number modulo three, so
    // any input byte gives a valid index.
    BlockRecord block[3]{};
    std::string longPath;
};

// Several entries are the same word in different case, so lookups meet names that clash without
// being equal. Others are empty, start with a digit, hold a hyphen or a blank, or carry conversion
// specifiers that would show if a name were used as a format string.
const char *const kNames[] = {"x", "X", "Speed", "SPEED", "speed", "a_1", "A_1", "_t", "io", "IO", "res", "Res",
                              "FaultManager", "data", "", "9lives", "a-b", "a b", "x%s%n"};
constexpr std::size_t kNameCount = sizeof kNames / sizeof kNames[0];

// A name: from the list, long (at and around the limits), null, or made of
// letters that clash in case.
Text DecodeName(FuzzInput &in) {
    const std::uint8_t choice = in.Byte();
    // There are 19 names, so bytes 0 to 37 choose from the list, two bytes for each name: byte 20
    // gives 20 % 19 = 1, which is "X".
    if (choice < 2 * kNameCount) return std::string(kNames[choice % kNameCount]);
    // Bytes from 38 up come here. Byte 40 leaves remainder 0 and gives null, byte 41 gives the
    // 255-character name, and remainders 6 and 7 share the default branch.
    switch (choice % 8) {
    // Null is kept apart from the empty string, which is in the list above: the model takes the
    // optional itself, so it can apply different rules to the two.
    case 0: return std::nullopt;
    case 1: return std::string(255, 'v');
    case 2: return std::string(256, 'v');
    case 3: return std::string(319, 'n');
    case 4: return std::string(320, 'n');
    // This makes 2101 characters with the first in lower case and the rest in upper case, so a
    // comparison that respects case cannot take it for a run of one letter.
    case 5: return "q" + std::string(2100, 'Q');
    default: {
        // Letters that differ in case, and two bytes that do only outside ASCII.
        const char alphabet[] = "xXyY_1 %\xe9\xc9";
        std::string text;
        // One to four letters drawn from so small an alphabet make repeated names and names
        // differing only in case likely within one sequence.
        const std::size_t length = 1 + in.Below(4);
        // The alphabet holds ten characters before its terminator, so the limit of 10 reaches both
        // high bytes and keeps the terminating null out of the name.
        for (std::size_t i = 0; i < length; ++i) text.push_back(alphabet[in.Below(10)]);
        return text;
    }
    }
}

// The kinds that raw operations may change: records of other kinds belong to
// their modules, which the raw operations must not unlink behind their back.
Text DecodeRawType(FuzzInput &in, bool mayBeOwned) {
    const char *const types[] = {"vardec", "resource", "t", "T", "fifteen_chars_t", "sixteen_chars_ty", "", "data_ref",
                                 "io_def"};
    // The order of the table matters here. Without mayBeOwned the choice stops at index 6, the
    // empty string, which leaves out data_ref, io_def and the null type; callers pass true only
    // for finds, which unlink nothing.
    const std::size_t choice = in.Below(mayBeOwned ? 10 : 7);
    if (choice == 9) return std::nullopt;
    return std::string(types[choice]);
}

// Gives a resource name as a plain string rather than a Text, because resources are passed to the
// library as non-null pointers throughout this harness.
std::string DecodeResource(FuzzInput &in) {
    const char *const resources[] = {"NONE", "none", "None", "CAN1", "can1", "CAN2", "x", "speed"};
    const std::uint8_t choice = in.Byte();
    // Bytes 0 to 223 pick from the eight short names, 28 bytes for each. The 32 bytes left go to
    // the long names: 225 % 4 = 1, for example, gives 320 letters.
    if (choice < 8 * 28) return resources[choice % 8];
    switch (choice % 4) {
    case 0: return std::string(319, 'r');
    case 1: return std::string(320, 'r');
    case 2: return "%s%n" + std::string(40, 'R');
    default: return std::string(2100, 'r');
    }
}

std::string DecodeBehavior(FuzzInput &in) {
    const char *const behaviors[] = {"input", "output", "Input", "", "%s%d"};
    const std::uint8_t choice = in.Byte();
    // Bytes 0 to 224 share the five short texts evenly, 45 bytes each. The rest make long ones:
    // 225 % 3 = 0 gives 319 letters and 226 gives 320.
    if (choice < 5 * 45) return behaviors[choice % 5];
    switch (choice % 3) {
    case 0: return std::string(319, 'b');
    case 1: return std::string(320, 'b');
    default: return std::string(2100, 'b');
    }
}

Text DecodeClaimMessage(FuzzInput &in) {
    // The plain message takes two of the five choices. The others are a missing message, one made
    // of conversion specifiers, and one of 2100 characters.
    switch (in.Below(5)) {
    case 0: return std::nullopt;
    case 1: return std::string("%s%s%n");
    case 2: return std::string(2100, 'm');
    default: return std::string("Claimed twice");
    }
}

std::int32_t DecodeFlagValue(FuzzInput &in) {
    // Zero and one take four of the six places. The values 2 and -1 show whether a flag is tested
    // against zero or against one, which gives different answers for them.
    const std::int32_t values[] = {0, 1, 0, 1, 2, -1};
    return values[in.Below(6)];
}

// An array for a data reference, made inside the current call as a
// caller's array is: it is released when the call ends.
mxArray *DecodeValueArray(FuzzInput &in) {
    // This reads input and creates arrays, so it is called inside the operation given to Run,
    // where a host call is open. The caller must not destroy the result, and must not expect it to
    // last beyond that call.
    switch (in.Below(10)) {
    case 0: return nullptr;
    // The byte is shifted to give whole numbers from -100 to 155, so negative values and zero
    // occur as well.
    case 1: return mxCreateDoubleScalar(static_cast<double>(in.Byte()) - 100.0);
    case 2: {
        mxArray *a = mxCreateNumericMatrix(1, 3, mxINT8_CLASS, mxREAL);
        in.Bytes(mxGetData(a), 3);
        return a;
    }
    case 3: return mxCreateString("abc");
    case 4: {
        mxArray *a = mxCreateLogicalMatrix(2, 2);
        // The bytes are written straight into the logical elements, so an element may hold a value
        // other than 0 or 1.
        in.Bytes(mxGetData(a), 4);
        return a;
    }
    case 5: return mxCreateDoubleMatrix(0, 0, mxREAL);
    case 6: {
        mxArray *a = mxCreateDoubleMatrix(1, 2, mxCOMPLEX);
        // The creation call fills both parts with zeros, so the elements become 1.5 and -2i. A
        // copy that lost the imaginary part would differ in the second element.
        mxGetPr(a)[0] = 1.5;
        mxGetPi(a)[1] = -2.0;
        return a;
    }
    case 7: {
        mxArray *a = mxCreateCellMatrix(1, 2);
        // Only the second cell is filled, and the cell array takes over the scalar put there. The
        // first cell stays unset, so whatever walks or copies this array meets a null cell.
        mxSetCell(a, 1, mxCreateDoubleScalar(7.0));
        return a;
    }
    case 8: {
        const char *fields[] = {"f"};
        // The field is left without a value, so a copy of the structure has to deal with an unset
        // field.
        return mxCreateStructMatrix(1, 1, 1, fields);
    }
    default: {
        const mwSize dims[3] = {2, 1, 2};
        mxArray *a = mxCreateNumericArray(3, dims, mxUINT16_CLASS, mxREAL);
        // Dimensions 2 by 1 by 2 hold four elements of two bytes, hence eight bytes.
        in.Bytes(mxGetData(a), 8);
        return a;
    }
    }
}

// ---------------------------------------------------------------------------
// Running operations and checking the registry.

struct Harness {
    // Pointers to these blocks, and to the root inside, are held by the blocks themselves, the
    // model and registry records, so a Harness must stay at one address while it is in use.
    Blocks blocks;
    Model model;
    std::uint32_t foreign[4] = {};  // a userData that is not a registry root
    // Live counts taken before the first operation. The state check after an operation and the one
    // at tear-down both measure against them, so memory that was live earlier is not blamed on
    // this input.
    std::size_t baseBlocks = 0;
    std::size_t baseArrays = 0;
    std::size_t step = 0;
    // Set by DamageOperation and cleared by the next Run. Zero means that Count covers the whole
    // list.
    std::size_t hiddenEntries = 0;  // entries beyond a lowered Count during one operation

    BlockRecord *Block(std::size_t i) { return &blocks.block[i % 3]; }

    // Runs one operation as one host call and compares its result, message
    // and printed text with the model's.
    template <typename Operation>
    void Run(const std::string &what, Operation operation) {
        // The model writes the status and text it expects through model.out while the operation
        // runs. The pointer is set to null again before this local goes out of scope, so model
        // calls made outside an operation must provide their own.
        Expected expected;
        model.out = &expected;
        model.unknownRecord = nullptr;
        std::optional<std::string> status;
        std::string printed;
        // A status or printed text left from an earlier step would be taken for this operation's,
        // so both are emptied before the call opens.
        blocks.root.errorStatus = nullptr;
        platform::TakeTranscript();
        std::string mismatch;
        {
            platform::CallBoundary call;
            try {
                // The operation calls the library and the model and returns a description of the
                // difference between their answers, empty when they agree. Reporting waits until
                // the call has closed and the harness state has been put back.
                mismatch = operation();
            } catch (const platform::MexError &error) {
                Fail(Format("step %zu, %s: the call ended: %s", step, what.c_str(), error.what()));
            }
            // The text is copied while the call is still open, so the comparison does not depend
            // on how long the message's storage lasts. The pointer is then cleared so that it is
            // not carried into later steps.
            if (blocks.root.errorStatus != nullptr) status = std::string(blocks.root.errorStatus);
            blocks.root.errorStatus = nullptr;
        }
        // The hidden entries are added to Count instead of restoring the old value, so a change
        // made by the operation is kept. With five entries and a limit of 2, three are hidden; if
        // a removal leaves Count at 1, the sum is 4. This must come before the state check, which
        // looks at the whole list.
        if (hiddenEntries != 0) {
            // The damage lasts one operation: Count again covers every entry.
            static_cast<DataReferenceRoot *>(blocks.root.userData)->Count += static_cast<std::uint32_t>(hiddenEntries);
            hiddenEntries = 0;
            model.registry.countLimit.reset();
        }
        // Taken after the host call has closed, so text printed during its closing is compared
        // too.
        printed = platform::TakeTranscript();
        // Warnings are dropped without being compared, which keeps them from piling up over the
        // steps.
        platform::TakeWarnings();
        model.out = nullptr;
        const std::string where = Format("step %zu, %s", step, what.c_str());
        if (kestovar::fuzz::Tracing()) {
            std::fprintf(stderr, "%s: status %s, %zu characters printed\n", where.c_str(),
                         status ? ("\"" + Show(*status) + "\"").c_str() : "unset", printed.size());
        }
        // The return value is judged first, then errorStatus, then the printed text, and last the
        // state of the registry, so the report names the most direct sign of a difference.
        if (!mismatch.empty()) Fail(where + ": " + mismatch);
        // These are optionals, so a status that was never set differs from one set to an empty
        // string.
        if (status != expected.status) {
            Fail(where + ": errorStatus " + (status ? "\"" + Show(*status) + "\"" : "unset") + ", expected " +
                 (expected.status ? "\"" + Show(*expected.status) + "\"" : "unset"));
        }
        if (!SamePrinted(printed, expected.printed)) {
            Fail(where + ": printed \"" + Show(printed) + "\", expected \"" + Show(expected.printed) + "\"");
        }
        // The records are checked after each operation and not just at the end, so damage is
        // reported at the step that caused it.
        model.Check(where, blocks.block, baseBlocks, baseArrays);
    }

    // ---------------------------------------------------------------------
    // The target definition and the placement rule.

    static std::int32_t DecodeKind(FuzzInput &in) {
        const std::int32_t kinds[] = {0, 1, 2, 3, 4, -1, 5, INT32_MIN, INT32_MAX, 3, 1, 2, -2, 256};
        const std::size_t choice = in.Below(16);
        // Fourteen of the sixteen choices use the table, which crowds around small values, just
        // outside them and at the limits of the type. Choices 14 and 15 take a raw 32-bit number
        // from the input.
        return choice < 14 ? kinds[choice] : in.I32();
    }

    void TargetOperation(FuzzInput &in, std::uint8_t op) {
        // The block is decoded before the operation's own values, and the same order is used by
        // the other operations. Changing the order in which input is read changes what saved
        // inputs mean.
        BlockRecord *block = Block(in.Byte());
        switch (op) {
        case 0:
        case 1: {
            const std::int32_t kind = DecodeKind(in);
            Run(Format("AddTargetDefinition(%d)", kind), [&] {
                // The address of a new record cannot be foretold, so the library is called first
                // and its pointer is handed to the model. The model answers with the pointer it
                // accepts, and a difference is a failure.
                const TargetDefinition *got = AddTargetDefinition(block, kind);
                return ComparePointer(got, model.target.Add(block, kind, got));
            });
            break;
        }
        case 2: {
            // The same flag goes to both sides, since it may decide whether a message is expected
            // and not just which pointer comes back.
            const int report = in.Bit() ? 1 : 0;
            Run(Format("FindTargetDefinition(%d)", report), [&] {
                const TargetDefinition *got = FindTargetDefinition(block, report);
                return ComparePointer(got, model.target.Find(report));
            });
            break;
        }
        case 3:
            Run("RemoveTargetDefinition", [&] {
                const int got = RemoveTargetDefinition(block);
                return Compare(got, model.target.Remove());
            });
            break;
        case 4:
            Run("GetTargetKind", [&] {
                const std::int32_t got = GetTargetKind(block);
                return Compare(got, model.target.Kind());
            });
            break;
        default: {
            const std::int32_t maxKind = DecodeKind(in);
            Run(Format("CheckTargetPlacement(%d)", maxKind), [&] {
                const int got = CheckTargetPlacement(block, maxKind);
                return Compare(got, model.target.CheckPlacement(maxKind));
            });
            break;
        }
        }
    }

    // ---------------------------------------------------------------------
    // The fault manager, fault definitions and fault actions.

    static std::string DecodeFaultText(FuzzInput &in) {
        // The choices cover an empty text, one with conversion specifiers, and lengths of 319, 320
        // and 2100. The calling code cuts the model's copy, while the library gets the full text.
        switch (in.Below(6)) {
        case 0: return "";
        case 1: return "t%s%n";
        case 2: return std::string(319, 'a');
        case 3: return std::string(320, 'b');
        case 4: return std::string(2100, 'c');
        default: return "text";
        }
    }

    void FaultOperation(FuzzInput &in, std::uint8_t op) {
        const std::uint8_t which = in.Byte();
        BlockRecord *block = Block(which);
        switch (op) {
        case 0:
            Run("GetFaultManager", [&] {
                const FaultManager *got = GetFaultManager(block);
                return ComparePointer(got, model.faults.GetManager(block, got));
            });
            break;
        case 1:
            Run("FindFaultManager", [&] {
                const FaultManager *got = FindFaultManager(block);
                return ComparePointer(got, model.faults.FindManager());
            });
            break;
        case 2:
            Run("RemoveFaultManager", [&] {
                const int got = RemoveFaultManager(block);
                return Compare(got, model.faults.RemoveManager());
            });
            break;
        case 3:
        case 4: {
            const Text name = DecodeName(in);
            FaultDefinitionModel fields{};
            // The model's record has no null name, so null becomes the empty string here. The call
            // and the model's AddDefinition still receive the optional, which keeps the two cases
            // apart.
            fields.name = name ? *name : "";
            fields.blockPath = block->path;
            // The mode, both thresholds and the auxiliary value are raw 32-bit numbers, so extreme
            // values and thresholds in no particular order reach the library.
            fields.mode = in.I32();
            fields.presentThreshold = in.U32();
            fields.windowThreshold = in.U32();
            fields.auxValue = in.I32();
            std::string texts[kFaultTextCount];
            const bool withTexts = in.Bit();
            // When no texts are given the loop ends at once, reads no input and leaves the model's
            // texts empty, which is what it expects of a record made from a null array.
            for (int i = 0; i < kFaultTextCount && withTexts; ++i) {
                texts[i] = DecodeFaultText(in);
                // The model keeps the text as cut to kFaultTextSize, while texts[i] stays whole
                // for the call. The state check can then compare the stored field with the cut
                // form.
                fields.texts[i] = Cut(texts[i], kFaultTextSize);
            }
            const bool withBytes = in.Bit();
            // Without bytes the model expects zeros, matching the null pointer passed below, and
            // no input is used up.
            for (int i = 0; i < kFaultTextCount; ++i) fields.bytes[i] = withBytes ? in.Byte() : 0;
            Run("AddFaultDefinition(" + Shown(name) + Format(", mode %d, texts %d, bytes %d)", fields.mode, withTexts, withBytes),
                [&] {
                    const char *textPointers[kFaultTextCount];
                    // The pointers refer to strings declared outside the operation, so they stay
                    // valid for the whole call. The array is filled in either case and passed only
                    // if withTexts is set.
                    for (int i = 0; i < kFaultTextCount; ++i) textPointers[i] = texts[i].c_str();
                    const FaultDefinition *got =
                        AddFaultDefinition(block, CString(name), fields.mode, fields.presentThreshold,
                                           fields.windowThreshold, fields.auxValue, withTexts ? textPointers : nullptr,
                                           withBytes ? fields.bytes : nullptr);
                    // The manager's address is read from the new record, because the model cannot
                    // know it beforehand; when no record came back there is nothing to read and
                    // null is passed.
                    return ComparePointer(got, model.faults.AddDefinition(block, name, fields, got,
                                                                        got != nullptr ? got->manager : nullptr));
                });
            break;
        }
        case 5: {
            const Text given = DecodeName(in);
            // A null name is turned into an empty one for this lookup, so FindFaultDefinition is
            // exercised with real strings alone, unlike the removal below.
            const std::string name = given ? *given : "";
            Run("FindFaultDefinition(" + Show(name.c_str()) + ")", [&] {
                const FaultDefinition *got = FindFaultDefinition(block, name.c_str());
                return ComparePointer(got, model.faults.FindDefinition(name));
            });
            break;
        }
        default: {
            const Text name = DecodeName(in);
            Run("RemoveFaultDefinition(" + Shown(name) + ")", [&] {
                const int got = RemoveFaultDefinition(block, CString(name));
                return Compare(got, model.faults.RemoveDefinition(name));
            });
            break;
        }
        }
    }

    void FaultWalkOperation(FuzzInput &in, std::uint8_t op) {
        // The index is reduced here and kept, because adding a fault action tells the model which
        // of the three blocks made it.
        const std::size_t which = in.Byte() % 3;
        BlockRecord *block = Block(which);
        switch (op) {
        case 0:
        case 1: {
            // This list serves only the question asked before the call. The operation asks again,
            // so that messages the model expects from the lookup are recorded in that call's
            // Expected.
            std::vector<const void *> walk;
            {
                // Whether the walk is one a block may make, asked of the
                // model without a call (the lookup may report a clash).
                Expected scratch;
                model.out = &scratch;
                const bool safe = model.faults.Walk(&walk);
                model.out = nullptr;
                // The step ends without a host call, but the bytes already read stay consumed, so
                // the steps that follow are decoded from the next position.
                if (!safe) return;
            }
            const bool removing = op == 1;
            Run(removing ? "walk removing each fault definition by its own name" : "walk the fault definitions", [&] {
                // The order of the walk is settled before the library is asked, so removals made
                // along the way cannot change what is expected.
                std::vector<const void *> expected;
                model.faults.Walk(&expected);
                std::vector<std::string> names;
                // The names are copied now because removing a definition changes the model's
                // table, where a later lookup by this address could fail.
                for (const void *d : expected) names.push_back(model.faults.definitions.at(d).name);
                const FaultDefinition *d = NextFaultDefinition(block, nullptr);
                // The index runs one past the last expected definition. With two definitions,
                // steps 0 and 1 must give their addresses and step 2 must give null, so a walk
                // that is too short and one that is too long are both found.
                for (std::size_t i = 0;; ++i) {
                    const void *want = i < expected.size() ? expected[i] : nullptr;
                    if (d != want) return Format("definition %zu of the walk is %p, expected %p", i, static_cast<const void *>(d), want);
                    if (d == nullptr) break;
                    // The successor is fetched before the removal, since the current record may be
                    // gone afterwards and could no longer lead to it.
                    const FaultDefinition *next = NextFaultDefinition(block, d);
                    if (removing) {
                        // The name passed is storage inside the record being removed. The expected
                        // result is worked out from the earlier copy, so the harness does not read
                        // the record after this call.
                        const int got = RemoveFaultDefinition(block, d->name);
                        const int expectedResult = model.faults.RemoveDefinition(names[i]);
                        if (got != expectedResult) return Format("removing definition %zu gave %d, expected %d", i, got, expectedResult);
                    }
                    d = next;
                }
                return std::string();
            });
            break;
        }
        case 2:
        case 3: {
            const Text name = DecodeName(in);
            Run("AddFaultAction(" + Shown(name) + ")", [&] {
                AddFaultAction(block, CString(name));
                // The block's own userData is read after the call, so the model sees what the
                // library left there. This is not the root's userData, which holds the registry.
                model.faults.AddAction(block, static_cast<int>(which), name, block->userData);
                // The library function returns nothing, so there is nothing to compare here. Run
                // still compares the status, the printed text and the state.
                return std::string();
            });
            break;
        }
        default: {
            const Text name = DecodeName(in);
            Run("RemoveFaultAction(" + Shown(name) + ")", [&] {
                const int got = RemoveFaultAction(block, CString(name));
                return Compare(got, model.faults.RemoveAction(name));
            });
            break;
        }
        }
    }

    // ---------------------------------------------------------------------
    // The structure list.

    static std::string DecodeStructName(FuzzInput &in) {
        switch (in.Below(10)) {
        case 0: return "S";
        case 1: return "s";
        case 2: return "Point";
        case 3: return "P%s%n";
        case 4: return std::string(78, 'k');
        case 5: return std::string(79, 'k');
        case 6: return std::string(80, 'k');
        // This has 80 characters, as the choice before it, and differs from it in the last one
        // only. Cut to 79 characters, the two and the plain 79-letter name would be the same text.
        case 7: return std::string(79, 'k') + "x";
        default: {
            const Text name = DecodeName(in);
            return name ? *name : "";
        }
        }
    }

    // The registered name of a data reference record.
    std::string DataRefName(const void *record) const {
        // The search goes by type and address, since records are handled here as bare pointers. If
        // no entry matches, the result is an empty name, not null.
        for (const Entry &e : model.registry.entries) {
            if (e.type == "data_ref" && e.data == record) return e.name;
        }
        return "";
    }

    void StructOperation(FuzzInput &in, std::uint8_t op) {
        BlockRecord *block = Block(in.Byte());
        switch (op) {
        case 0:
        case 1:
        case 2: {
            // A structure instance needs a data reference to point to. Without one the step is
            // skipped, and no host call is made.
            if (model.dataRefs.order.empty()) return;
            const void *data = model.dataRefs.order[in.Byte() % model.dataRefs.order.size()];
            const std::string declaration = DecodeStructName(in);
            const std::string container = DecodeStructName(in);
            // Three times out of four the instance gets the registered name of the record it is
            // given. Otherwise the name is decoded separately and will often disagree with the
            // record.
            const std::string instance = in.Below(4) != 0 ? DataRefName(data) : DecodeStructName(in);
            Run("AddStructInstance(" + Show(declaration.c_str()) + ", " + Show(container.c_str()) + ", " +
                    Show(instance.c_str()) + ")",
                [&] {
                    const StructInstance *got =
                        AddStructInstance(block, declaration.c_str(), container.c_str(), instance.c_str(),
                                          static_cast<DataRefRecord *>(const_cast<void *>(data)));
                    // The model answers with a position instead of an address, and nothing stands
                    // for null. The position is then turned into the address where that element
                    // should lie, so the comparison also shows whether the library returned the
                    // right element. The list's own address has to be looked up after the call.
                    const auto at = model.structs.Add(declaration, container, instance, data,
                                                            model.registry.ActualData("structs", "structList"));
                    return ComparePointer(got, at ? model.structs.ActualInstance(*at) : nullptr);
                });
            break;
        }
        case 3: {
            const std::string name = DecodeStructName(in);
            Run("FindStructDeclaration(" + Show(name.c_str()) + ")", [&] {
                const StructDeclaration *got = FindStructDeclaration(block, name.c_str());
                const auto at = model.structs.FindDeclaration(name);
                return ComparePointer(got, at ? model.structs.ActualDeclaration(*at) : nullptr);
            });
            break;
        }
        case 4:
            Run("PrintStructList", [&] {
                PrintStructList(block);
                model.structs.Print();
                return std::string();
            });
            break;
        default:
            Run("FreeStructList", [&] {
                // The list can be freed in the middle of a sequence, so later steps may start a
                // new one or look for a declaration that is gone.
                FreeStructList(block);
                model.structs.Free();
                return std::string();
            });
            break;
        }
    }

    // ---------------------------------------------------------------------
    // Damage and stray entries.

    // One raw operation on a list whose Count has been lowered, so that
    // entries lie beyond it.
    void DamageOperation(FuzzInput &in) {
        // Count is written through userData below, so the root must exist, and there must be an
        // entry to hide.
        if (!model.registry.rootLive || model.registry.entries.empty()) return;
        // The limit is less than the number of entries, so at least one is hidden, and it can be
        // 0, which hides the whole list.
        const std::size_t limit = in.Below(model.registry.entries.size());
        // The choice stops at operation 4, so adds, finds, removals, claims and the look at the
        // head are run on the lowered list, and the dump is not.
        std::uint8_t op = static_cast<std::uint8_t>(in.Below(5));
        // Lowered to 1, a removal would release the root under the entries.
        if (op == 2 && limit < 2) op = 1;
        static_cast<DataReferenceRoot *>(blocks.root.userData)->Count = static_cast<std::uint32_t>(limit);
        // With five entries and a limit of 2 this is 3. The library's Count, this number and the
        // model's limit must be set together before the operation; the operations chosen above go
        // through Run, which undoes the damage.
        hiddenEntries = model.registry.entries.size() - limit;
        model.registry.countLimit = limit;
        RawOperation(in, op);
    }

    // An entry of a module's kind with null Data, added or removed as a
    // stray entry left by another plug-in would be; never one that holds a
    // module's record.
    void StrayEntryOperation(FuzzInput &in) {
        BlockRecord *block = Block(in.Byte());
        const char *const fixed[][3] = {{"target_def", "target_def", "Target_def"},
                                        {"fault_manager", "fault_manager", "Fault_Manager"},
                                        {"structs", "structList", "StructList"}};
        const char *const named[] = {"fault_def", "fault_action", "vardec", "resource"};
        // Kinds 0 to 2 use the table of fixed names, and 3 to 6 are kinds whose names vary, found
        // at kind - 3 in the second table.
        const std::size_t kind = in.Below(7);
        std::string type;
        Text name;
        if (kind < 3) {
            type = fixed[kind][0];
            // The bit chooses between the usual spelling and one that differs only in case, so a
            // stray entry may clash with a module's name without being equal to it.
            name = std::string(fixed[kind][in.Bit() ? 2 : 1]);
        } else {
            type = named[kind - 3];
            // Kind 6 is "resource", so its name comes from the resource vocabulary, where it can
            // meet the resources claimed by I/O definitions.
            name = kind == 6 ? Text(DecodeResource(in)) : DecodeName(in);
        }
        const bool add = in.Bit();
        // The name is dereferenced below, so a null one ends the step here.
        if (!name) return;
        // An entry with the same type, and the same name apart from case, that holds data belongs
        // to a module, and removing it would leave that record without an entry. Entries with null
        // Data do not stop the step, so a stray entry can be added again or removed.
        for (const Entry &e : model.registry.entries) {
            if (e.type == type && EqualIgnoringCase(e.name, *name) && e.data != nullptr) return;
        }
        if (add) {
            Run("AddDataReference(" + Show(type.c_str()) + ", " + Shown(name) + ", null)", [&] {
                const int got = AddDataReference(block, type.c_str(), name->c_str(), nullptr);
                return Compare(got, model.registry.Add(type, name, nullptr));
            });
        } else {
            Run("RemoveDataReference(" + Show(type.c_str()) + ", " + Shown(name) + ")", [&] {
                const int got = RemoveDataReference(block, type.c_str(), name->c_str());
                return Compare(got, model.registry.Remove(type, name));
            });
        }
    }

    // The wider parameter type lets int results and 32-bit kinds share one comparison.
    static std::string Compare(long got, long expected) {
        return got == expected ? "" : Format("gave %ld, expected %ld", got, expected);
    }

    static std::string ComparePointer(const void *got, const void *expected) {
        return got == expected ? "" : Format("gave %p, expected %p", got, expected);
    }

    void RawOperation(FuzzInput &in, std::uint8_t op) {
        BlockRecord *block = Block(in.Byte());
        switch (op) {
        case 0: {
            const Text type = DecodeRawType(in, false);
            const Text name = DecodeName(in);
            // One time in four the data is null; otherwise it is the address of a block, which the
            // harness owns. It serves as a recognisable pointer and is not memory that a removal
            // may release.
            void *data = in.Below(4) == 0 ? nullptr : Block(in.Byte());
            Run("AddDataReference(" + Shown(type) + ", " + Shown(name) + ")", [&] {
                const int got = AddDataReference(block, CString(type), CString(name), data);
                return Compare(got, model.registry.Add(type, name, data));
            });
            break;
        }
        case 1: {
            // A find changes no links, so here the types owned by modules and the null type are
            // allowed as well.
            const Text type = DecodeRawType(in, true);
            const Text name = DecodeName(in);
            Run("FindDataReference(" + Shown(type) + ", " + Shown(name) + ")", [&] {
                const void *got = FindDataReference(block, CString(type), CString(name));
                return ComparePointer(got, model.registry.Find(type, name));
            });
            break;
        }
        case 2: {
            const Text type = DecodeRawType(in, false);
            const Text name = DecodeName(in);
            Run("RemoveDataReference(" + Shown(type) + ", " + Shown(name) + ")", [&] {
                const int got = RemoveDataReference(block, CString(type), CString(name));
                return Compare(got, model.registry.Remove(type, name));
            });
            break;
        }
        case 3: {
            const Text type = DecodeRawType(in, false);
            const Text name = DecodeName(in);
            const Text message = DecodeClaimMessage(in);
            Run("ClaimDataReference(" + Shown(type) + ", " + Shown(name) + ", " + Shown(message) + ")", [&] {
                const int got = ClaimDataReference(block, CString(type), CString(name), CString(message));
                return Compare(got, model.registry.Claim(block, type, name, message));
            });
            break;
        }
        case 4:
            Run("FirstDataReference", [&] {
                const DataReference *got = FirstDataReference(block);
                const void *expected = model.registry.First();
                // The address of an entry is not compared, only whether there is one. Its type,
                // name and data are then compared with the front of the model's list, where the
                // newest entry stands.
                if ((got == nullptr) != (expected == nullptr)) return std::string("the head differs");
                if (got != nullptr) {
                    const Entry &e = model.registry.entries.front();
                    if (e.type != got->Type || e.name != got->Name || e.data != got->Data) {
                        return std::string("the head is not the newest entry");
                    }
                }
                return std::string();
            });
            break;
        default:
            Run("DumpDataReferences", [&] {
                DumpDataReferences(block);
                // The root's address is passed along because the allocation decided it and the
                // model cannot work it out from its own rules.
                model.registry.Dump(blocks.root.userData);
                return std::string();
            });
            break;
        }
    }

    // One raw operation while userData holds something that is not a root.
    void ForeignRootOperation(FuzzInput &in) {
        // The real root is put aside with its entries still linked, so the registry can be checked
        // for changes once it is back.
        void *saved = blocks.root.userData;
        foreign[0] = in.U32();
        // A first word equal to the magic number would make this memory pass for a registry root,
        // and the library would then follow the words after it as its fields. It is replaced by
        // zero.
        if (foreign[0] == kRegistryMagicNumber) foreign[0] = 0;
        blocks.root.userData = foreign;
        model.registry.foreignRoot = true;
        model.registry.foreignAddress = foreign;
        // The word is noted so that the check after the call can tell whether the library wrote to
        // it.
        model.registry.foreignWord = foreign[0];
        const std::uint8_t op = static_cast<std::uint8_t>(in.Below(6));
        BlockRecord *block = Block(in.Byte());
        const Text type = DecodeRawType(in, op == 1);
        const Text name = DecodeName(in);
        // The steps of Run are repeated here instead of calling it, because Run ends with the full
        // state check, and that may be made only after the real root has been put back.
        auto operation = [&]() -> std::string {
            switch (op) {
            case 0: return Compare(AddDataReference(block, CString(type), CString(name), block), model.registry.Add(type, name, block));
            case 1: return ComparePointer(FindDataReference(block, CString(type), CString(name)), model.registry.Find(type, name));
            case 2: return Compare(RemoveDataReference(block, CString(type), CString(name)), model.registry.Remove(type, name));
            case 3: return ComparePointer(FirstDataReference(block), model.registry.First());
            case 4:
                return Compare(ClaimDataReference(block, CString(type), CString(name), "held"),
                               model.registry.Claim(block, type, name, std::string("held")));
            // The model is given the foreign address, since that is where userData points during
            // this call.
            default: DumpDataReferences(block); model.registry.Dump(foreign); return std::string();
            }
        };
        Expected expected;
        model.out = &expected;
        model.unknownRecord = nullptr;
        blocks.root.errorStatus = nullptr;
        platform::TakeTranscript();
        std::string mismatch;
        std::optional<std::string> status;
        {
            platform::CallBoundary call;
            mismatch = operation();
            if (blocks.root.errorStatus != nullptr) status = std::string(blocks.root.errorStatus);
            blocks.root.errorStatus = nullptr;
        }
        const std::string printed = platform::TakeTranscript();
        model.out = nullptr;
        const std::string where = Format("step %zu, operation %d on a userData that is not a root", step, op);
        if (!mismatch.empty()) Fail(where + ": " + mismatch);
        if (status != expected.status) {
            Fail(where + ": errorStatus " + (status ? "\"" + Show(*status) + "\"" : "unset") + ", expected " +
                 (expected.status ? "\"" + Show(*expected.status) + "\"" : "unset"));
        }
        if (!SamePrinted(printed, expected.printed)) {
            Fail(where + ": printed \"" + Show(printed) + "\", expected \"" + Show(expected.printed) + "\"");
        }
        // A library that took the foreign value for an absent registry might put a new root in its
        // place, so the pointer is compared before it is restored.
        if (blocks.root.userData != foreign) Fail(where + ": userData was replaced");
        // The last three words were zero from the start and the harness does not write them, so a
        // value other than zero there must come from the call.
        if (foreign[0] != model.registry.foreignWord || foreign[1] != 0 || foreign[2] != 0 || foreign[3] != 0) {
            Fail(where + ": the foreign userData was written");
        }
        // The real root must be back, and the model told so, before the state check, which expects
        // the entries from before this step.
        blocks.root.userData = saved;
        model.registry.foreignRoot = false;
        model.Check(where, blocks.block, baseBlocks, baseArrays);
    }

    void NameOperation(FuzzInput &in, std::uint8_t op) {
        BlockRecord *block = Block(in.Byte());
        const Text name = DecodeName(in);
        switch (op) {
        case 0: {
            const int report = in.Bit() ? 1 : 0;
            // The report flag is part of the description, because the expected status can depend
            // on it even where the result is the same.
            Run(Format("CheckIdentifier(%s, %d)", Shown(name).c_str(), report), [&] {
                return Compare(CheckIdentifier(block, CString(name), report), model.names.CheckIdentifier(name, report));
            });
            break;
        }
        case 1:
            Run("AddVarDec(" + Shown(name) + ")",
                [&] { return Compare(AddVarDec(block, CString(name)), model.names.AddVarDec(block, name)); });
            break;
        default:
            Run("RemoveVarDec(" + Shown(name) + ")",
                [&] { return Compare(RemoveVarDec(block, CString(name)), model.names.RemoveVarDec(name)); });
            break;
        }
    }

    void DataRefOperation(FuzzInput &in, std::uint8_t op) {
        BlockRecord *block = Block(in.Byte());
        const Text name = DecodeName(in);
        switch (op) {
        case 0: {
            // The values 1 to 3 take six of the nine places. The values 0, 4 and -1 lie just
            // outside that run or below zero.
            const std::int32_t classes[] = {1, 2, 3, 1, 2, 3, 0, 4, -1};
            const std::int32_t storageClass = classes[in.Below(9)];
            const std::int32_t aux1 = in.I32();
            const std::int32_t aux2 = in.I32();
            Run(Format("CreateDataRef(%s, class %d)", Shown(name).c_str(), storageClass), [&] {
                // The array is made inside the operation so that the host call owns it and
                // releases it at the end. This also means that part of the input is read while the
                // operation runs.
                const mxArray *array = DecodeValueArray(in);
                // The contents are written down before the call, because the array will be gone
                // when the state is checked. The model keeps this text and not a pointer.
                const std::string value = Signature(array);
                const DataRefRecord *got = CreateDataRef(block, CString(name), array, storageClass, aux1, aux2);
                const void *expected = model.dataRefs.Create(block, name, value, storageClass, aux1, aux2, got);
                // The caller's array is released with the call, so a record that kept its pointer
                // would hold freed memory afterwards. A pointer comparison finds this now, when
                // the contents still look right.
                if (got != nullptr && array != nullptr && got->value == array) return std::string("kept the caller's array");
                return ComparePointer(got, expected);
            });
            break;
        }
        case 1:
            Run("SetDataRefValue(" + Shown(name) + ")", [&] {
                const mxArray *array = DecodeValueArray(in);
                const std::string value = Signature(array);
                const DataRefRecord *got = SetDataRefValue(block, CString(name), array);
                // The same test as on creation: a new value must also be stored as a copy, because
                // this array ends with the call.
                if (got != nullptr && array != nullptr && got->value == array) return std::string("kept the caller's array");
                return ComparePointer(got, model.dataRefs.SetValue(name, value));
            });
            break;
        case 2:
            Run("GetDataRef(" + Shown(name) + ")",
                [&] { return ComparePointer(GetDataRef(block, CString(name)), model.dataRefs.Get(name)); });
            break;
        case 3:
            Run("DeleteDataRef(" + Shown(name) + ")",
                [&] { return Compare(DeleteDataRef(block, CString(name)), model.dataRefs.Delete(name)); });
            break;
        default: Classifiers(in); break;
        }
    }

    // The storage-class and shape keywords, compared exactly, and the shape
    // class of an array of any dimensions.
    void Classifiers(FuzzInput &in) {
        const char *const texts[] = {"Volatile", "volatile", "NonVolatile", "Constant", "constant", "scalar",
                                     "Scalar",   "vector",   "matrix",      "MATRIX",   "",         nullptr};
        // The twelve choices include the null pointer at the end of the table, so both keyword
        // functions are tried with a missing text too.
        const char *text = texts[in.Below(12)];
        const std::size_t dimensionCount = 1 + in.Below(4);
        const std::uint8_t sizes = in.Byte();
        Run(Format("classifiers of %s and a %zu-dimensional array", Show(text).c_str(), dimensionCount), [&] {
            if (StorageClassFromString(text) != DataRefRules::StorageClassOf(text)) {
                return std::string("storage class differs");
            }
            if (ShapeClassFromString(text) != DataRefRules::ShapeKeywordOf(text)) return std::string("shape keyword differs");
            mwSize dims[4];
            // Each dimension takes two bits of the byte, lowest first, so sizes run from 0 to 3.
            // The shift is applied before the mask: with byte 27 and four dimensions the sizes are
            // 3, 2, 1 and 0.
            for (std::size_t i = 0; i < dimensionCount; ++i) dims[i] = sizes >> (2 * i) & 3u;
            const mxArray *array = mxCreateNumericArray(dimensionCount, dims, mxDOUBLE_CLASS, mxREAL);
            // The expected shape is worked out from the sizes asked for, and the library is given
            // the finished array, whose recorded dimensions can differ, as when a single dimension
            // becomes two.
            const std::int32_t shape = DataRefRules::ShapeOf(dims, dimensionCount);
            if (ShapeClassOfArray(array) != shape) {
                return Format("shape class %d of %s, expected %d", ShapeClassOfArray(array), Signature(array).c_str(), shape);
            }
            return std::string();
        });
    }

    void IOOperation(FuzzInput &in, std::uint8_t op) {
        BlockRecord *block = Block(in.Byte());
        const Text name = DecodeName(in);
        switch (op) {
        case 0: {
            // These values are read before the call, so they can appear in its description, and
            // the strings stay alive until the comparison is done.
            const std::string resource = DecodeResource(in);
            const std::string behavior = DecodeBehavior(in);
            const std::int32_t shareable = DecodeFlagValue(in);
            const std::int32_t usesVarDec = DecodeFlagValue(in);
            Run(Format("AddIODefinition(%s, %s, %s, shareable %d, VarDec %d)", Shown(name).c_str(),
                       Show(resource).c_str(), Show(behavior).c_str(), shareable, usesVarDec),
                [&] {
                    const IODefinition *got =
                        AddIODefinition(block, CString(name), resource.c_str(), behavior.c_str(), shareable, usesVarDec);
                    // As with other new records, the pointer obtained is given to the model, which
                    // returns it if a new definition was due, or else what it expected in its
                    // place.
                    return ComparePointer(
                        got, model.ioDefinitions.Add(block, name, resource, behavior, shareable, usesVarDec, got));
                });
            break;
        }
        case 1:
            Run("FindIODefinition(" + Shown(name) + ")",
                [&] { return ComparePointer(FindIODefinition(block, CString(name)), model.ioDefinitions.Find(name)); });
            break;
        case 2: {
            const std::string behavior = DecodeBehavior(in);
            // The two flags are decoded separately from those used at creation, so a reference may
            // agree with its definition or contradict it.
            const std::int32_t byVarDec = DecodeFlagValue(in);
            const std::int32_t shared = DecodeFlagValue(in);
            Run(Format("CheckIODefinitionReference(%s, %s, VarDec %d, shared %d)", Shown(name).c_str(),
                       Show(behavior).c_str(), byVarDec, shared),
                [&] {
                    const int got = CheckIODefinitionReference(block, CString(name), behavior.c_str(), byVarDec, shared);
                    return Compare(got, model.ioDefinitions.CheckReference(name, behavior, byVarDec, shared));
                });
            break;
        }
        default:
            Run("RemoveIODefinition(" + Shown(name) + ")",
                [&] { return Compare(RemoveIODefinition(block, CString(name)), model.ioDefinitions.Remove(name)); });
            break;
        }
    }

    // Releases every record and entry the model knows of, as their owners
    // would, and checks that nothing is left.
    void TearDown() {
        {
            // The release runs inside a host call, as the operations do, and the counts are read
            // after it has closed, so arrays that the host releases with the call are not counted
            // as left over.
            platform::CallBoundary call;
            // One block is enough to release what all three added, because they share the root and
            // its registry.
            model.Release(&blocks.block[0]);
        }
        // The root is expected to go with its last entry. One that is still there means an entry
        // was left behind or the release of the root was missed.
        if (blocks.root.userData != nullptr) Fail("tear-down: the root outlived its last entry");
        if (platform::LiveBlockCount() != baseBlocks || platform::LiveArrayCount() != baseArrays) {
            Fail(Format("tear-down: %zu blocks and %zu arrays live, %zu and %zu before", platform::LiveBlockCount(),
                        platform::LiveArrayCount(), baseBlocks, baseArrays));
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzInput in(data, size);
    Harness h;
    // The counts are read before the first operation runs, so everything the library allocates for
    // this input comes on top of them.
    h.baseBlocks = platform::LiveBlockCount();
    h.baseArrays = platform::LiveArrayCount();
    Blocks &b = h.blocks;
    // The root refers to itself, so code that goes through a record's root pointer works on the
    // root as it does on a block.
    b.root.root = &b.root;
    b.root.path = "model";
    b.root.fileName = "";
    // Paths are quoted in messages: one long enough to be cut, one with
    // conversion specifiers in it.
    b.longPath = "model/" + std::string(2100, 'p');
    // The third pointer refers to the buffer of longPath, so that string must not be changed or
    // moved while the blocks are in use.
    const char *paths[] = {"model/A", "model/%s%n%d", b.longPath.c_str()};
    // The model gets the address of the field and not its value, so it sees the current root even
    // after the library has released one and created another.
    h.model.userData = &b.root.userData;
    for (int i = 0; i < 3; ++i) {
        b.block[i].root = &b.root;
        b.block[i].path = paths[i];
        b.block[i].fileName = "registry_fuzzer";
    }

    // At most 96 operations are run, which bounds the time spent on long inputs. A shorter input
    // ends the loop as soon as it is used up, and tear-down follows in both cases.
    for (; h.step < 96 && !in.exhausted(); ++h.step) {
        const std::uint8_t op = in.Byte();
        // One byte gives both the group, as its remainder by 12, and the operation within the
        // group, from its quotient of 0 to 21. Byte 100 gives group 4 and quotient 8, and 8 % 4 =
        // 0 is a raw add.
        const std::uint8_t sub = static_cast<std::uint8_t>(op / 12);
        switch (op % 12) {
        case 0: h.RawOperation(in, sub % 6); break;
        case 1: h.NameOperation(in, sub % 3); break;
        case 2: h.DataRefOperation(in, sub % 5); break;
        case 3: h.IOOperation(in, sub % 4); break;
        // A second group of raw operations, limited to adding, finding, removing and claiming,
        // makes these more frequent than the look at the head and the dump, which only group 0
        // reaches undamaged.
        case 4: h.RawOperation(in, sub % 4); break;
        // This group and the last two choose their operation from further input, so the quotient
        // is not used.
        case 5: h.ForeignRootOperation(in); break;
        case 6: h.TargetOperation(in, sub % 7); break;
        case 7: h.FaultOperation(in, sub % 7); break;
        case 8: h.FaultWalkOperation(in, sub % 5); break;
        case 9: h.StructOperation(in, sub % 6); break;
        case 10: h.DamageOperation(in); break;
        default: h.StrayEntryOperation(in); break;
        }
    }
    // Tear-down also runs after an empty input, where it checks that an unused harness leaves
    // nothing behind.
    h.TearDown();
    return 0;
}
