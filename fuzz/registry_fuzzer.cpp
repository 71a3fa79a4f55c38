// Fuzzes the reference registry and the modules that keep their records in
// it: raw adds, finds, removals, claims and dumps, VarDec names, data
// references and I/O definitions, in a sequence decoded from the input and
// run one host call each on the blocks of one model. A plain model kept here
// says, from the registry's rules alone (exact matches for add and find,
// case-blind matches for removal, case clashes refused, newest first, the
// root made by the first add and released with the last entry), what each
// operation must give, what it must leave in the root's errorStatus and
// print, and what the registry and every record in it must hold afterwards.
// At the end the harness releases everything and checks that no memory is
// left.
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/runtime.h"
#include "support/data_ref.h"
#include "support/io_definition.h"
#include "support/names.h"
#include "support/registry.h"

namespace {

using kestovar::fuzz::Cut;
using kestovar::fuzz::Fail;
using kestovar::fuzz::Format;
using kestovar::fuzz::FuzzInput;
using kestovar::fuzz::Show;
namespace platform = kestovar::platform;

constexpr std::size_t kMessageArea = kErrorMessageSize;

// A text argument: null is a possible value of most.
using Text = std::optional<std::string>;

const char *CString(const Text &text) { return text ? text->c_str() : nullptr; }
std::string Shown(const Text &text) { return text ? "\"" + Show(*text) + "\"" : "null"; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

bool IsIdentifier(const Text &name) {
    if (!name || name->empty()) return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter((*name)[0])) return false;
    for (char c : *name) {
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

// What an array holds, for comparing a data reference's copy with the array
// it was made from.
std::string Signature(const mxArray *array) {
    if (array == nullptr) return "none";
    std::string s = Format("class %d complex %d dims", static_cast<int>(mxGetClassID(array)), mxIsComplex(array) ? 1 : 0);
    const mwSize *dims = mxGetDimensions(array);
    for (mwSize i = 0; i < mxGetNumberOfDimensions(array); ++i) s += Format(" %zu", dims[i]);
    const std::size_t count = mxGetNumberOfElements(array);
    if (mxIsCell(array)) {
        for (std::size_t i = 0; i < count; ++i) s += " {" + Signature(mxGetCell(array, i)) + "}";
        return s;
    }
    if (mxIsStruct(array)) return s + Format(" fields %d", mxGetNumberOfFields(array));
    const std::size_t bytes = count * mxGetElementSize(array);
    auto hex = [&](const void *data) {
        std::string h;
        const auto *p = static_cast<const unsigned char *>(data);
        for (std::size_t i = 0; i < bytes && p != nullptr; ++i) h += Format("%02x", p[i]);
        return h;
    };
    s += " real " + hex(mxGetData(array));
    if (mxIsComplex(array)) s += " imag " + hex(mxGetImagData(array));
    return s;
}

// ---------------------------------------------------------------------------
// The model.

struct Entry {
    std::string type;
    std::string name;
    void *data;
};

struct DataRefModel {
    BlockRecord *owner;
    std::string value;  // Signature of the held copy, "none" without one
    std::int32_t storageClass;
    std::int32_t aux1;
    std::int32_t aux2;
};

struct IODefinitionModel {
    BlockRecord *owner;
    std::int32_t usesVarDec;
    std::int32_t shareable;
    std::string behavior;
    std::string resource;
};

// What one operation must report.
struct Expected {
    std::optional<std::string> status;  // the root's errorStatus, when set
    std::string printed;
};

class Model {
public:
    bool rootLive = false;
    bool deleting = false;
    std::vector<Entry> entries;  // newest first
    std::map<const void *, DataRefModel> dataRefs;
    std::map<const void *, IODefinitionModel> ioDefinitions;
    bool foreignRoot = false;         // userData holds something without the magic number, for one operation
    const void *foreignAddress = nullptr;
    std::uint32_t foreignWord = 0;
    Expected *out = nullptr;

    // --- registry ---------------------------------------------------------
    enum class Match { kHit, kClash, kNone };

    // The add-and-find walk: the entry of this type whose name is the same,
    // exactly (a hit) or only without regard to letter case (a clash).
    Match Walk(const std::string &type, const std::string &name, std::size_t *index) const {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].type != type) continue;
            if (entries[i].name == name) {
                *index = i;
                return Match::kHit;
            }
            if (EqualIgnoringCase(entries[i].name, name)) {
                *index = i;
                return Match::kClash;
            }
        }
        return Match::kNone;
    }

    void CaseClash(const std::string &given, const std::string &stored) {
        out->status = Cut("\nReference to names: '" + given + "' and '" + stored +
                              "',\nwhich differ only by upper/lower case.\nNames must match exactly, or be totally unique.",
                          kMessageArea);
    }

    void *Find(const Text &type, const Text &name) {
        if (!type || !name || foreignRoot || !rootLive) return nullptr;
        std::size_t i = 0;
        switch (Walk(*type, *name, &i)) {
        case Match::kHit: return entries[i].data;
        case Match::kClash: CaseClash(*name, entries[i].name); return nullptr;
        case Match::kNone: return nullptr;
        }
        return nullptr;
    }

    int Add(const Text &type, const Text &name, void *data) {
        // A key the text areas cannot hold whole is refused first.
        if (!type || !name || type->size() >= kRegistryTypeSize || name->size() >= kRegistryNameSize) return 0;
        if (foreignRoot) {
            out->printed += "Model root UserData field points to something that doesn't have the correct magic number\n";
            out->printed += Format("UserData address: (%" PRIxPTR ")  Found MagicNumber: (%x)  Correct MagicNumber: (%x)\n",
                                   reinterpret_cast<std::uintptr_t>(foreignAddress), foreignWord,
                                   static_cast<unsigned>(kRegistryMagicNumber));
            return 0;
        }
        if (!rootLive) {
            rootLive = true;
            deleting = false;
        }
        std::size_t i = 0;
        switch (Walk(*type, *name, &i)) {
        case Match::kHit: entries[i].data = data; return 1;
        case Match::kClash: CaseClash(*name, entries[i].name); return 0;
        case Match::kNone: break;
        }
        entries.insert(entries.begin(), Entry{*type, *name, data});
        return 2;
    }

    int Remove(const Text &type, const Text &name) {
        if (!type || !name || foreignRoot || !rootLive || entries.empty()) return 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].type == *type && EqualIgnoringCase(entries[i].name, *name)) {
                entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
                deleting = true;
                if (entries.empty()) {
                    rootLive = false;
                    deleting = false;
                }
                return 1;
            }
        }
        return 0;
    }

    const void *First() const { return foreignRoot || !rootLive ? nullptr : &entries.front(); }

    int Claim(BlockRecord *block, const Text &type, const Text &name, const Text &message) {
        const auto *holder = static_cast<const BlockRecord *>(Find(type, name));
        if (holder != nullptr) {
            if (message) {
                out->status = Cut("\n" + *message + "\nAnother block was found at: \"" + holder->path + "\"", kMessageArea);
            }
            return 1;
        }
        Add(type, name, block);
        return 0;
    }

    void Dump(const void *rootAddress) {
        out->printed += "===> Start Debugging DataReferences\n";
        if (foreignRoot) {
            out->printed += Format("Magic Number is incorrect.  Found: 0x%x   Expected: 0x%x\n", foreignWord,
                                   static_cast<unsigned>(kRegistryMagicNumber));
        } else if (!rootLive) {
            out->printed += "No DataReferenceRoot exists\n";
        } else {
            out->printed += Format("Root UserData: %" PRIxPTR "    Count: %zu      Deleting: %d\n",
                                   reinterpret_cast<std::uintptr_t>(rootAddress), entries.size(), deleting ? 1 : 0);
            for (std::size_t i = 0; i < entries.size(); ++i) {
                out->printed += Format("(%zu)    Type: %s    Name: %s    Data: %" PRIxPTR "\n", i, entries[i].type.c_str(),
                                       entries[i].name.c_str(), reinterpret_cast<std::uintptr_t>(entries[i].data));
            }
        }
        out->printed += "<=== End Debugging DataReferences\n";
    }

    // --- names ------------------------------------------------------------
    int CheckIdentifier(const Text &name, int report) {
        if (IsIdentifier(name)) return 0;
        if (report != 0) {
            out->status = Cut("\nName must be a valid C identifier: '" + (name ? *name : std::string("(null)")) +
                                  "'\nIt must start with a letter or underscore, and can only contain letters, numbers, "
                                  "and underscores.",
                              kMessageArea);
        }
        return 1;
    }

    int AddVarDec(BlockRecord *block, const Text &name) {
        if (CheckIdentifier(name, 1) != 0) return 1;
        if (name->size() > kVarDecMaxLength) {
            out->status = Cut("\nVarDec length is too long: " + *name + "\nThe maximum length is 255 characters", kMessageArea);
            return 1;
        }
        const auto *holder = static_cast<const BlockRecord *>(Find("vardec", name));
        if (holder != nullptr) {
            out->status =
                Cut("\nVarDec name not unique: " + *name + "\nAnother block uses this name: \"" + holder->path + "\"",
                    kMessageArea);
            return 1;
        }
        return Add("vardec", name, block) == 2 ? 0 : 1;
    }

    int RemoveVarDec(const Text &name) {
        if (CheckIdentifier(name, 0) != 0) return 0;
        return Remove("vardec", name);
    }

    // --- data references --------------------------------------------------
    // `made` is the record the library gave, taken as the new record when
    // the model says one is made.
    const void *CreateDataRef(BlockRecord *block, const Text &name, const std::string &value, std::int32_t storageClass,
                              std::int32_t aux1, std::int32_t aux2, const void *made) {
        if (CheckIdentifier(name, 1) != 0) return nullptr;
        if (storageClass < 1 || storageClass > 3) {
            out->printed += Format("\nBad storage class: %d\n", storageClass);
            out->status = "Bad storage class";
            return nullptr;
        }
        const void *existing = Find("data_ref", name);
        if (existing != nullptr) {
            out->status = Cut("\nAttempt to create a data reference using an existing name: " + *name +
                                  "\nAnother block uses this name: \"" + dataRefs.at(existing).owner->path +
                                  "\"\nPlease ensure that all data reference definitions use unique names.",
                              kMessageArea);
            return nullptr;
        }
        if (made == nullptr || dataRefs.count(made) != 0 || ioDefinitions.count(made) != 0) {
            // The model will make a record; the library gave none, or an old one.
            made = &made;  // a pointer no record has, so that the result differs
        }
        if (Add("data_ref", name, const_cast<void *>(made)) == 0) return nullptr;
        dataRefs[made] = DataRefModel{block, value, storageClass, aux1, aux2};
        return made;
    }

    const void *SetDataRefValue(const Text &name, const std::string &value) {
        const void *record = Find("data_ref", name);
        if (record == nullptr) {
            out->status = Cut("\nAttempt to add data to a data reference using name that does not exist: " +
                                  (name ? *name : std::string("(null)")) + "\n",
                              kMessageArea);
            return nullptr;
        }
        dataRefs.at(record).value = value;
        return record;
    }

    const void *GetDataRef(const Text &name) {
        if (CheckIdentifier(name, 1) != 0) return nullptr;
        const void *record = Find("data_ref", name);
        if (record != nullptr) return record;
        out->status = Cut("\nCannot find data definition by name: '" + *name + "'", kMessageArea);
        return nullptr;
    }

    int DeleteDataRef(const Text &name) {
        if (!name || CheckIdentifier(name, 0) != 0) return 0;
        const void *record = Find("data_ref", name);
        if (record == nullptr) return 0;
        dataRefs.erase(record);
        return Remove("data_ref", name);
    }

    // --- I/O definitions --------------------------------------------------
    const void *AddIODefinition(BlockRecord *block, const Text &name, const std::string &resource,
                                const std::string &behavior, std::int32_t shareable, std::int32_t usesVarDec,
                                const void *made) {
        const bool noResource = resource == "NONE";
        if (usesVarDec == 0 && noResource) return nullptr;
        if (CheckIdentifier(name, 1) != 0) return nullptr;
        const void *existing = Find("io_def", name);
        if (existing != nullptr) {
            const std::string tail = shareable != 0
                                         ? "\nPlease ensure that all I/O definitions use unique names, or use an I/O "
                                           "reference block"
                                         : "\nPlease ensure that all I/O definitions use unique names.";
            out->status = Cut("\nAttempt to create an I/O definition using an existing name: " + *name +
                                  "\nAnother block uses this name: \"" + ioDefinitions.at(existing).owner->path + "\"" +
                                  tail,
                              kMessageArea);
            return nullptr;
        }
        if (!noResource) {
            const auto *claimer = static_cast<const BlockRecord *>(Find("resource", resource));
            if (claimer != nullptr) {
                const std::string tail = shareable != 0
                                             ? "\nPlease ensure that all I/O definitions use unique resources, or use "
                                               "an I/O reference block to share a resource."
                                             : "\nPlease ensure that all I/O definitions use unique resources.";
                out->status = Cut("\nAnother block has already created the " + resource + " resource: \"" +
                                      claimer->path + "\"" + tail,
                                  kMessageArea);
                return nullptr;
            }
            if (Add("resource", resource, block) == 0) {
                out->status = "\nFailed to create global data reference";
                return nullptr;
            }
        }
        if (usesVarDec != 0 && AddVarDec(block, name) != 0) return nullptr;
        if (made == nullptr || dataRefs.count(made) != 0 || ioDefinitions.count(made) != 0) made = &made;
        if (Add("io_def", name, const_cast<void *>(made)) == 0) {
            out->status = "\nFailed to create global data reference";
            return nullptr;
        }
        ioDefinitions[made] = IODefinitionModel{block, usesVarDec, shareable, Cut(behavior, kIODefinitionTextSize),
                                                Cut(resource, kIODefinitionTextSize)};
        return made;
    }

    const void *FindIODefinition(const Text &name) {
        if (CheckIdentifier(name, 1) != 0) return nullptr;
        const void *definition = Find("io_def", name);
        if (definition == nullptr) {
            out->status = Cut("\nCannot find I/O definition by name: '" + *name +
                                  "'\nAn I/O definition must be created before it can be referenced",
                              kMessageArea);
        }
        return definition;
    }

    int CheckIODefinitionReference(const Text &name, const std::string &behavior, std::int32_t byVarDec,
                                   std::int32_t shared) {
        const void *found = FindIODefinition(name);
        if (found == nullptr) return 0;
        const IODefinitionModel &d = ioDefinitions.at(found);
        const std::string path = d.owner->path;
        if (shared != 0 && d.shareable == 0) {
            out->status = Cut("\nThe I/O definition for '" + *name + "' is not a shareable resource:\n\"" + path + "\"\n",
                              kMessageArea);
            return 0;
        }
        if (d.usesVarDec != 0 && byVarDec == 0) {
            out->status = Cut("\nThe I/O definition '" + *name +
                                  "' is setup to use a VarDec name, but is referenced by a resource name:\n\"" + path +
                                  "\"\n",
                              kMessageArea);
            return 0;
        }
        if (d.usesVarDec == 0 && byVarDec != 0) {
            out->status = Cut("\nThe I/O definition '" + *name +
                                  "' is setup to use a resource name, but is referenced by a VarDec name:\n\"" + path +
                                  "\"\n",
                              kMessageArea);
            return 0;
        }
        if (d.behavior != behavior) {
            out->status = Cut("\nThe I/O definition '" + *name + "' is setup as a " + d.behavior +
                                  " behavior, but is referenced as a " + behavior + " behavior:\n\"" + path + "\"",
                              kMessageArea);
            return 0;
        }
        return 1;
    }

    int RemoveIODefinition(const Text &name) {
        if (CheckIdentifier(name, 0) != 0) return 0;
        const void *found = Find("io_def", name);
        if (found == nullptr) return 0;
        const IODefinitionModel d = ioDefinitions.at(found);
        if (d.usesVarDec != 0) RemoveVarDec(name);
        if (d.resource != "NONE") Remove("resource", d.resource);
        ioDefinitions.erase(found);
        return Remove("io_def", name);
    }
};

// ---------------------------------------------------------------------------
// The model of blocks, and the inputs' vocabularies.

struct Blocks {
    BlockRecord root{};
    BlockRecord block[3]{};
    std::string longPath;
};

const char *const kNames[] = {"x", "X", "Speed", "SPEED", "speed", "a_1", "A_1", "_t", "io", "IO", "res", "Res",
                              "FaultManager", "data", "", "9lives", "a-b", "a b", "x%s%n"};
constexpr std::size_t kNameCount = sizeof kNames / sizeof kNames[0];

// A name: from the list, long (at and around the limits), null, or made of
// letters that clash in case.
Text DecodeName(FuzzInput &in) {
    const std::uint8_t choice = in.Byte();
    if (choice < 2 * kNameCount) return std::string(kNames[choice % kNameCount]);
    switch (choice % 8) {
    case 0: return std::nullopt;
    case 1: return std::string(255, 'v');
    case 2: return std::string(256, 'v');
    case 3: return std::string(319, 'n');
    case 4: return std::string(320, 'n');
    case 5: return "q" + std::string(2100, 'Q');
    default: {
        // Letters that differ in case, and two bytes that do only outside ASCII.
        const char alphabet[] = "xXyY_1 %\xe9\xc9";
        std::string text;
        const std::size_t length = 1 + in.Below(4);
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
    const std::size_t choice = in.Below(mayBeOwned ? 10 : 7);
    if (choice == 9) return std::nullopt;
    return std::string(types[choice]);
}

std::string DecodeResource(FuzzInput &in) {
    const char *const resources[] = {"NONE", "none", "None", "CAN1", "can1", "CAN2", "x", "speed"};
    const std::uint8_t choice = in.Byte();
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
    if (choice < 5 * 45) return behaviors[choice % 5];
    switch (choice % 3) {
    case 0: return std::string(319, 'b');
    case 1: return std::string(320, 'b');
    default: return std::string(2100, 'b');
    }
}

Text DecodeClaimMessage(FuzzInput &in) {
    switch (in.Below(5)) {
    case 0: return std::nullopt;
    case 1: return std::string("%s%s%n");
    case 2: return std::string(2100, 'm');
    default: return std::string("Claimed twice");
    }
}

std::int32_t DecodeFlagValue(FuzzInput &in) {
    const std::int32_t values[] = {0, 1, 0, 1, 2, -1};
    return values[in.Below(6)];
}

// An array for a data reference, made inside the current call as a
// caller's array is: it is released when the call ends.
mxArray *DecodeValueArray(FuzzInput &in) {
    switch (in.Below(10)) {
    case 0: return nullptr;
    case 1: return mxCreateDoubleScalar(static_cast<double>(in.Byte()) - 100.0);
    case 2: {
        mxArray *a = mxCreateNumericMatrix(1, 3, mxINT8_CLASS, mxREAL);
        in.Bytes(mxGetData(a), 3);
        return a;
    }
    case 3: return mxCreateString("abc");
    case 4: {
        mxArray *a = mxCreateLogicalMatrix(2, 2);
        in.Bytes(mxGetData(a), 4);
        return a;
    }
    case 5: return mxCreateDoubleMatrix(0, 0, mxREAL);
    case 6: {
        mxArray *a = mxCreateDoubleMatrix(1, 2, mxCOMPLEX);
        mxGetPr(a)[0] = 1.5;
        mxGetPi(a)[1] = -2.0;
        return a;
    }
    case 7: {
        mxArray *a = mxCreateCellMatrix(1, 2);
        mxSetCell(a, 1, mxCreateDoubleScalar(7.0));
        return a;
    }
    case 8: {
        const char *fields[] = {"f"};
        return mxCreateStructMatrix(1, 1, 1, fields);
    }
    default: {
        const mwSize dims[3] = {2, 1, 2};
        mxArray *a = mxCreateNumericArray(3, dims, mxUINT16_CLASS, mxREAL);
        in.Bytes(mxGetData(a), 8);
        return a;
    }
    }
}

// ---------------------------------------------------------------------------
// Running operations and checking the registry.

struct Harness {
    Blocks blocks;
    Model model;
    std::uint32_t foreign[4] = {};  // a userData that is not a registry root
    std::size_t baseBlocks = 0;
    std::size_t baseArrays = 0;
    std::size_t step = 0;

    BlockRecord *Block(std::size_t i) { return &blocks.block[i % 3]; }

    // Runs one operation as one host call and compares its result, message
    // and printed text with the model's.
    template <typename Operation>
    void Run(const std::string &what, Operation operation) {
        Expected expected;
        model.out = &expected;
        std::optional<std::string> status;
        std::string printed;
        blocks.root.errorStatus = nullptr;
        platform::TakeTranscript();
        std::string mismatch;
        {
            platform::CallBoundary call;
            try {
                mismatch = operation();
            } catch (const platform::MexError &error) {
                Fail(Format("step %zu, %s: the call ended: %s", step, what.c_str(), error.what()));
            }
            if (blocks.root.errorStatus != nullptr) status = std::string(blocks.root.errorStatus);
            blocks.root.errorStatus = nullptr;
        }
        printed = platform::TakeTranscript();
        platform::TakeWarnings();
        model.out = nullptr;
        const std::string where = Format("step %zu, %s", step, what.c_str());
        if (!mismatch.empty()) Fail(where + ": " + mismatch);
        if (status != expected.status) {
            Fail(where + ": errorStatus " + (status ? "\"" + Show(*status) + "\"" : "unset") + ", expected " +
                 (expected.status ? "\"" + Show(*expected.status) + "\"" : "unset"));
        }
        if (printed != expected.printed) {
            Fail(where + ": printed \"" + Show(printed) + "\", expected \"" + Show(expected.printed) + "\"");
        }
        CheckRegistry(where);
    }

    // The registry and every record in it, against the model.
    void CheckRegistry(const std::string &where) {
        void *userData = blocks.root.userData;
        if (!model.rootLive) {
            if (userData != nullptr) Fail(where + ": userData holds a root, expected none");
        } else {
            if (userData == nullptr) Fail(where + ": no root, expected one");
            const auto *root = static_cast<const DataReferenceRoot *>(userData);
            if (root->MagicNumber != kRegistryMagicNumber) Fail(where + Format(": magic number 0x%x", root->MagicNumber));
            if (root->Count != model.entries.size()) {
                Fail(where + Format(": Count %u, expected %zu", root->Count, model.entries.size()));
            }
            if (root->Deleting != (model.deleting ? 1 : 0)) Fail(where + Format(": Deleting %d", root->Deleting));
            if (!platform::IsPersistentBlock(root)) Fail(where + ": the root is not persistent");
            const DataReference *entry = root->head;
            for (std::size_t i = 0; i < model.entries.size(); ++i, entry = entry->next) {
                const Entry &e = model.entries[i];
                if (entry == nullptr) Fail(where + Format(": the list ends after %zu entries", i));
                if (!platform::IsPersistentBlock(entry)) Fail(where + Format(": entry %zu is not persistent", i));
                if (e.type != entry->Type || e.name != entry->Name || e.data != entry->Data) {
                    Fail(where + Format(": entry %zu is (%s, %s, %p), expected (%s, %s, %p)", i, Show(entry->Type).c_str(),
                                        Show(entry->Name).c_str(), entry->Data, Show(e.type.c_str()).c_str(),
                                        Show(e.name.c_str()).c_str(), e.data));
                }
                for (std::size_t j = 0; j < i; ++j) {
                    if (model.entries[j].type == e.type && EqualIgnoringCase(model.entries[j].name, e.name)) {
                        Fail(where + ": two names of one kind differ only by letter case");
                    }
                }
            }
            if (entry != nullptr) Fail(where + ": the list goes on past Count");
        }
        std::size_t arrays = 0;
        for (const auto &[pointer, expected] : model.dataRefs) {
            const auto *record = static_cast<const DataRefRecord *>(pointer);
            if (!platform::IsPersistentBlock(record)) Fail(where + ": a data reference record is not persistent");
            if (record->owner != expected.owner || record->storageClass != expected.storageClass ||
                record->aux1 != expected.aux1 || record->aux2 != expected.aux2) {
                Fail(where + ": a data reference record's fields differ");
            }
            if (Signature(record->value) != expected.value) {
                Fail(where + ": a data reference holds " + Signature(record->value) + ", expected " + expected.value);
            }
            if (record->value != nullptr) {
                ++arrays;
                if (!platform::IsLiveArray(record->value)) Fail(where + ": a data reference's value is not live");
            }
        }
        for (const auto &[pointer, expected] : model.ioDefinitions) {
            const auto *d = static_cast<const IODefinition *>(pointer);
            if (!platform::IsPersistentBlock(d)) Fail(where + ": an I/O definition is not persistent");
            if (d->owner != expected.owner || d->usesVarDec != expected.usesVarDec || d->shareable != expected.shareable ||
                expected.behavior != d->behavior || expected.resource != d->resource) {
                Fail(where + ": an I/O definition's fields differ");
            }
        }
        // Everything live is accounted for: the root, the entries, the records and the values.
        const std::size_t liveBlocks = baseBlocks + (model.rootLive ? 1 : 0) + model.entries.size() +
                                       model.dataRefs.size() + model.ioDefinitions.size();
        if (platform::LiveBlockCount() != liveBlocks || platform::LiveArrayCount() != baseArrays + arrays) {
            Fail(where + Format(": %zu blocks and %zu arrays live, expected %zu and %zu", platform::LiveBlockCount(),
                                platform::LiveArrayCount(), liveBlocks, baseArrays + arrays));
        }
    }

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
            void *data = in.Below(4) == 0 ? nullptr : Block(in.Byte());
            Run("AddDataReference(" + Shown(type) + ", " + Shown(name) + ")", [&] {
                const int got = AddDataReference(block, CString(type), CString(name), data);
                return Compare(got, model.Add(type, name, data));
            });
            break;
        }
        case 1: {
            const Text type = DecodeRawType(in, true);
            const Text name = DecodeName(in);
            Run("FindDataReference(" + Shown(type) + ", " + Shown(name) + ")", [&] {
                const void *got = FindDataReference(block, CString(type), CString(name));
                return ComparePointer(got, model.Find(type, name));
            });
            break;
        }
        case 2: {
            const Text type = DecodeRawType(in, false);
            const Text name = DecodeName(in);
            Run("RemoveDataReference(" + Shown(type) + ", " + Shown(name) + ")", [&] {
                const int got = RemoveDataReference(block, CString(type), CString(name));
                return Compare(got, model.Remove(type, name));
            });
            break;
        }
        case 3: {
            const Text type = DecodeRawType(in, false);
            const Text name = DecodeName(in);
            const Text message = DecodeClaimMessage(in);
            Run("ClaimDataReference(" + Shown(type) + ", " + Shown(name) + ", " + Shown(message) + ")", [&] {
                const int got = ClaimDataReference(block, CString(type), CString(name), CString(message));
                return Compare(got, model.Claim(block, type, name, message));
            });
            break;
        }
        case 4:
            Run("FirstDataReference", [&] {
                const DataReference *got = FirstDataReference(block);
                const void *expected = model.First();
                if ((got == nullptr) != (expected == nullptr)) return std::string("the head differs");
                if (got != nullptr) {
                    const Entry &e = model.entries.front();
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
                model.Dump(blocks.root.userData);
                return std::string();
            });
            break;
        }
    }

    // One raw operation while userData holds something that is not a root.
    void ForeignRootOperation(FuzzInput &in) {
        void *saved = blocks.root.userData;
        foreign[0] = in.U32();
        if (foreign[0] == kRegistryMagicNumber) foreign[0] = 0;
        blocks.root.userData = foreign;
        model.foreignRoot = true;
        model.foreignAddress = foreign;
        model.foreignWord = foreign[0];
        const std::uint8_t op = static_cast<std::uint8_t>(in.Below(6));
        BlockRecord *block = Block(in.Byte());
        const Text type = DecodeRawType(in, op == 1);
        const Text name = DecodeName(in);
        auto operation = [&]() -> std::string {
            switch (op) {
            case 0: return Compare(AddDataReference(block, CString(type), CString(name), block), model.Add(type, name, block));
            case 1: return ComparePointer(FindDataReference(block, CString(type), CString(name)), model.Find(type, name));
            case 2: return Compare(RemoveDataReference(block, CString(type), CString(name)), model.Remove(type, name));
            case 3: return ComparePointer(FirstDataReference(block), model.First());
            case 4:
                return Compare(ClaimDataReference(block, CString(type), CString(name), "held"),
                               model.Claim(block, type, name, std::string("held")));
            default: DumpDataReferences(block); model.Dump(foreign); return std::string();
            }
        };
        Expected expected;
        model.out = &expected;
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
        if (status != expected.status) Fail(where + ": errorStatus changed");
        if (printed != expected.printed) {
            Fail(where + ": printed \"" + Show(printed) + "\", expected \"" + Show(expected.printed) + "\"");
        }
        if (blocks.root.userData != foreign) Fail(where + ": userData was replaced");
        if (foreign[0] != model.foreignWord || foreign[1] != 0 || foreign[2] != 0 || foreign[3] != 0) {
            Fail(where + ": the foreign userData was written");
        }
        blocks.root.userData = saved;
        model.foreignRoot = false;
        CheckRegistry(where);
    }

    void NameOperation(FuzzInput &in, std::uint8_t op) {
        BlockRecord *block = Block(in.Byte());
        const Text name = DecodeName(in);
        switch (op) {
        case 0: {
            const int report = in.Bit() ? 1 : 0;
            Run(Format("CheckIdentifier(%s, %d)", Shown(name).c_str(), report), [&] {
                return Compare(CheckIdentifier(block, CString(name), report), model.CheckIdentifier(name, report));
            });
            break;
        }
        case 1:
            Run("AddVarDec(" + Shown(name) + ")",
                [&] { return Compare(AddVarDec(block, CString(name)), model.AddVarDec(block, name)); });
            break;
        default:
            Run("RemoveVarDec(" + Shown(name) + ")",
                [&] { return Compare(RemoveVarDec(block, CString(name)), model.RemoveVarDec(name)); });
            break;
        }
    }

    void DataRefOperation(FuzzInput &in, std::uint8_t op) {
        BlockRecord *block = Block(in.Byte());
        const Text name = DecodeName(in);
        switch (op) {
        case 0: {
            const std::int32_t classes[] = {1, 2, 3, 1, 2, 3, 0, 4, -1};
            const std::int32_t storageClass = classes[in.Below(9)];
            const std::int32_t aux1 = in.I32();
            const std::int32_t aux2 = in.I32();
            Run(Format("CreateDataRef(%s, class %d)", Shown(name).c_str(), storageClass), [&] {
                const mxArray *array = DecodeValueArray(in);
                const std::string value = Signature(array);
                const DataRefRecord *got = CreateDataRef(block, CString(name), array, storageClass, aux1, aux2);
                const void *expected = model.CreateDataRef(block, name, value, storageClass, aux1, aux2, got);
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
                if (got != nullptr && array != nullptr && got->value == array) return std::string("kept the caller's array");
                return ComparePointer(got, model.SetDataRefValue(name, value));
            });
            break;
        case 2:
            Run("GetDataRef(" + Shown(name) + ")",
                [&] { return ComparePointer(GetDataRef(block, CString(name)), model.GetDataRef(name)); });
            break;
        case 3:
            Run("DeleteDataRef(" + Shown(name) + ")",
                [&] { return Compare(DeleteDataRef(block, CString(name)), model.DeleteDataRef(name)); });
            break;
        default: Classifiers(in); break;
        }
    }

    // The storage-class and shape keywords, compared exactly, and the shape
    // class of an array of any dimensions.
    void Classifiers(FuzzInput &in) {
        const char *const texts[] = {"Volatile", "volatile", "NonVolatile", "Constant", "constant", "scalar",
                                     "Scalar",   "vector",   "matrix",      "MATRIX",   "",         nullptr};
        const char *text = texts[in.Below(12)];
        auto keyword = [&](const char *const *words, std::size_t count, const std::int32_t *codes) {
            for (std::size_t i = 0; i < count; ++i) {
                if (text != nullptr && std::string(text) == words[i]) return codes[i];
            }
            return std::int32_t{0};
        };
        const char *const storageWords[] = {"Constant", "Volatile", "NonVolatile"};
        const char *const shapeWords[] = {"scalar", "vector", "matrix"};
        const std::int32_t codes[] = {1, 2, 3};
        const std::size_t dimensionCount = 1 + in.Below(4);
        const std::uint8_t sizes = in.Byte();
        Run(Format("classifiers of %s and a %zu-dimensional array", Show(text).c_str(), dimensionCount), [&] {
            if (StorageClassFromString(text) != keyword(storageWords, 3, codes)) return std::string("storage class differs");
            if (ShapeClassFromString(text) != keyword(shapeWords, 3, codes)) return std::string("shape keyword differs");
            mwSize dims[4];
            for (std::size_t i = 0; i < dimensionCount; ++i) dims[i] = sizes >> (2 * i) & 3u;
            const mxArray *array = mxCreateNumericArray(dimensionCount, dims, mxDOUBLE_CLASS, mxREAL);
            // Rows are the first dimension (a single one stands for a column),
            // columns all the others together.
            const std::size_t rows = dims[0];
            std::size_t columns = 1;
            for (std::size_t i = 1; i < dimensionCount; ++i) columns *= dims[i];
            const std::int32_t shape = rows * columns == 1 ? 1 : (rows == 1 || columns == 1) ? 2 : 3;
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
            const std::string resource = DecodeResource(in);
            const std::string behavior = DecodeBehavior(in);
            const std::int32_t shareable = DecodeFlagValue(in);
            const std::int32_t usesVarDec = DecodeFlagValue(in);
            Run(Format("AddIODefinition(%s, %s, %s, shareable %d, VarDec %d)", Shown(name).c_str(),
                       Show(resource).c_str(), Show(behavior).c_str(), shareable, usesVarDec),
                [&] {
                    const IODefinition *got =
                        AddIODefinition(block, CString(name), resource.c_str(), behavior.c_str(), shareable, usesVarDec);
                    return ComparePointer(
                        got, model.AddIODefinition(block, name, resource, behavior, shareable, usesVarDec, got));
                });
            break;
        }
        case 1:
            Run("FindIODefinition(" + Shown(name) + ")",
                [&] { return ComparePointer(FindIODefinition(block, CString(name)), model.FindIODefinition(name)); });
            break;
        case 2: {
            const std::string behavior = DecodeBehavior(in);
            const std::int32_t byVarDec = DecodeFlagValue(in);
            const std::int32_t shared = DecodeFlagValue(in);
            Run(Format("CheckIODefinitionReference(%s, %s, VarDec %d, shared %d)", Shown(name).c_str(),
                       Show(behavior).c_str(), byVarDec, shared),
                [&] {
                    const int got = CheckIODefinitionReference(block, CString(name), behavior.c_str(), byVarDec, shared);
                    return Compare(got, model.CheckIODefinitionReference(name, behavior, byVarDec, shared));
                });
            break;
        }
        default:
            Run("RemoveIODefinition(" + Shown(name) + ")",
                [&] { return Compare(RemoveIODefinition(block, CString(name)), model.RemoveIODefinition(name)); });
            break;
        }
    }

    // Releases every record and entry the model knows of, as their owners
    // would, and checks that nothing is left.
    void TearDown() {
        {
            platform::CallBoundary call;
            for (const auto &entry : model.dataRefs) {
                auto *record = static_cast<DataRefRecord *>(const_cast<void *>(entry.first));
                mxDestroyArray(record->value);
                mxFree(record);
            }
            for (const auto &entry : model.ioDefinitions) mxFree(const_cast<void *>(entry.first));
            for (const Entry &e : model.entries) {
                if (RemoveDataReference(&blocks.block[0], e.type.c_str(), e.name.c_str()) != 1) {
                    Fail("tear-down: an entry could not be removed");
                }
            }
        }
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
    h.baseBlocks = platform::LiveBlockCount();
    h.baseArrays = platform::LiveArrayCount();
    Blocks &b = h.blocks;
    b.root.root = &b.root;
    b.root.path = "model";
    b.root.fileName = "";
    // Paths are quoted in messages: one long enough to be cut, one with
    // conversion specifiers in it.
    b.longPath = "model/" + std::string(2100, 'p');
    const char *paths[] = {"model/A", "model/%s%n%d", b.longPath.c_str()};
    for (int i = 0; i < 3; ++i) {
        b.block[i].root = &b.root;
        b.block[i].path = paths[i];
        b.block[i].fileName = "registry_fuzzer";
    }

    for (; h.step < 96 && !in.exhausted(); ++h.step) {
        const std::uint8_t op = in.Byte();
        switch (op % 6) {
        case 0: h.RawOperation(in, static_cast<std::uint8_t>((op / 6) % 6)); break;
        case 1: h.NameOperation(in, static_cast<std::uint8_t>((op / 6) % 3)); break;
        case 2: h.DataRefOperation(in, static_cast<std::uint8_t>((op / 6) % 5)); break;
        case 3: h.IOOperation(in, static_cast<std::uint8_t>((op / 6) % 4)); break;
        case 4: h.RawOperation(in, static_cast<std::uint8_t>((op / 6) % 4)); break;
        default:
            if ((op / 6) % 8 == 0) h.ForeignRootOperation(in);
            else h.DataRefOperation(in, static_cast<std::uint8_t>((op / 6) % 5));
            break;
        }
    }
    h.TearDown();
    return 0;
}
