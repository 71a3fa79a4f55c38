// Fuzzes the reference registry and every module that keeps its records in
// it, mixed in one sequence decoded from the input and run one host call each
// on the blocks of one model: raw adds, finds, removals, claims and dumps,
// VarDec names, data references, I/O definitions and resources, the target
// definition and its placement rule, the fault manager with its definitions
// (walked, and removed while walking) and fault actions, the structure list,
// a Count lowered below the linked entries, and stray entries of the modules'
// kinds with null Data. A plain model kept here says, from the modules' rules
// alone (for the registry: exact matches for add and find, case-blind matches
// for removal, case clashes refused, newest first, the root made by the first
// add and released with the last entry), what each operation must give, what
// it must leave in the root's errorStatus and print, and what the registry
// and every record in it must hold afterwards. At the end the harness
// releases everything and checks that no memory is left.
#include <algorithm>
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

struct TargetModel {
    BlockRecord *owner;
    std::int32_t kind;
};

struct ManagerModel {
    const void *first = nullptr;
    std::int32_t count = 0;
};

struct FaultDefinitionModel {
    std::string name;
    std::string blockPath;
    std::int32_t mode;
    std::uint32_t presentThreshold;
    std::uint32_t windowThreshold;
    std::int32_t auxValue;
    std::string texts[kFaultTextCount];
    std::uint8_t bytes[kFaultTextCount];
    const void *manager;
    const void *next;
};

// The structure list by value: names as stored (cut to 79 characters), the
// records found by position when the list is compared.
struct InstanceModel {
    std::string name;
    std::uint8_t index;
    const void *data;
};

struct ContainerModel {
    std::string name;
    std::uint8_t count;
    std::int32_t storageClass;
    std::vector<InstanceModel> instances;
};

struct DeclarationModel {
    std::string name;
    std::vector<ContainerModel> containers;
};

struct StructListModel {
    const void *record;
    std::vector<DeclarationModel> declarations;
};

struct InstancePosition {
    std::size_t declaration;
    std::size_t container;
    std::size_t instance;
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
    std::vector<const void *> dataRefOrder;  // the live data references in order of creation
    std::map<const void *, IODefinitionModel> ioDefinitions;
    bool foreignRoot = false;         // userData holds something without the magic number, for one operation
    const void *foreignAddress = nullptr;
    std::uint32_t foreignWord = 0;
    std::optional<std::size_t> countLimit;  // the lowered Count of a damaged list, for one operation
    void *const *userData = nullptr;        // the root record's userData, for the dumps of the modules
    Expected *out = nullptr;

    // --- registry ---------------------------------------------------------
    enum class Match { kHit, kClash, kNone, kCorrupted };

    // How many entries the root's Count lets a walk see: all of them, unless
    // the harness has lowered Count for one operation to damage the list.
    std::size_t Visible() const { return countLimit ? std::min(*countLimit, entries.size()) : entries.size(); }

    // The add-and-find walk: the entry of this type whose name is the same,
    // exactly (a hit) or only without regard to letter case (a clash). A walk
    // that reaches Count with entries left finds the list corrupted.
    Match Walk(const std::string &type, const std::string &name, std::size_t *index) const {
        for (std::size_t i = 0; i < Visible(); ++i) {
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
        return Visible() < entries.size() ? Match::kCorrupted : Match::kNone;
    }

    void Corrupted() {
        out->printed += "DataReference list corrupted\n";
        Dump(*userData);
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
        case Match::kCorrupted: Corrupted(); return nullptr;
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
        case Match::kCorrupted: Corrupted(); return 0;
        case Match::kNone: break;
        }
        if (countLimit) ++*countLimit;
        entries.insert(entries.begin(), Entry{*type, *name, data});
        return 2;
    }

    int Remove(const Text &type, const Text &name) {
        if (!type || !name || foreignRoot || !rootLive || Visible() == 0) return 0;
        for (std::size_t i = 0; i < Visible(); ++i) {
            if (entries[i].type == *type && EqualIgnoringCase(entries[i].name, *name)) {
                entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
                deleting = true;
                if (countLimit) --*countLimit;
                if (entries.empty()) {
                    rootLive = false;
                    deleting = false;
                }
                return 1;
            }
        }
        if (Visible() < entries.size()) Corrupted();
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
                                   reinterpret_cast<std::uintptr_t>(rootAddress), Visible(), deleting ? 1 : 0);
            for (std::size_t i = 0; i < Visible(); ++i) {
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
        dataRefOrder.push_back(made);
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
        EraseDataRef(record);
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

    void EraseDataRef(const void *record) {
        dataRefs.erase(record);
        dataRefOrder.erase(std::find(dataRefOrder.begin(), dataRefOrder.end(), record));
    }

    // A record that the model says the library made: the one the library
    // gave, unless it gave none or one the model already knows, in which case
    // a pointer no record has stands in, so that the results differ.
    const void *NewRecord(const void *made, const void *stand) const {
        if (made == nullptr || dataRefs.count(made) != 0 || ioDefinitions.count(made) != 0 || targets.count(made) != 0 ||
            managers.count(made) != 0 || faultDefinitions.count(made) != 0 || actionPaths.count(made) != 0) {
            return stand;
        }
        return made;
    }

    // --- the target definition --------------------------------------------
    std::map<const void *, TargetModel> targets;  // at most one: the registered record

    const void *AddTargetDefinition(BlockRecord *block, std::int32_t kind, const void *made) {
        const void *existing = Find("target_def", std::string("target_def"));
        if (existing != nullptr) {
            const BlockRecord *owner = targets.at(existing).owner;
            out->status = owner != nullptr
                              ? Cut("\nOnly one Target Definition block may exist in the model.\nAnother block was found "
                                    "at: \"" + std::string(owner->path) + "\"",
                                    kMessageArea)
                              : std::string("\nOnly one Target Definition block may exist in the model.");
            return nullptr;
        }
        made = NewRecord(made, &made);
        if (Add("target_def", std::string("target_def"), const_cast<void *>(made)) == 0) return nullptr;
        targets[made] = TargetModel{block, kind};
        return made;
    }

    const void *FindTargetDefinition(int report) {
        const void *found = Find("target_def", std::string("target_def"));
        if (found == nullptr && report != 0) {
            out->status = "\nCannot find Kestovar target definition.\nA target definition block must be placed into each "
                          "Kestovar model";
        }
        return found;
    }

    int RemoveTargetDefinition() {
        const void *found = Find("target_def", std::string("target_def"));
        if (found == nullptr) return 0;
        targets.erase(found);
        return Remove("target_def", std::string("target_def"));
    }

    std::int32_t GetTargetKind() {
        const void *found = Find("target_def", std::string("target_def"));
        return found == nullptr ? 0 : targets.at(found).kind;
    }

    int CheckTargetPlacement(std::int32_t maxKind) {
        const void *found = Find("target_def", std::string("target_def"));
        if (found == nullptr) return 1;
        const std::int32_t kind = targets.at(found).kind;
        if (kind <= maxKind) return 1;
        if (maxKind == 1) {
            out->status = "\nThis block may only be used in a module-level Kestovar target.";
        } else if (kind == 3) {
            out->status = "\nThis block may not be used more than once in a module.\nThe current target is selected as "
                          "a multi-instance component and may be used more than once";
        } else {
            out->status = "\nThis block may not be used in the current Kestovar target.";
        }
        return 0;
    }

    // --- faults -----------------------------------------------------------
    std::map<const void *, ManagerModel> managers;              // every live manager, registered or not
    std::map<const void *, FaultDefinitionModel> faultDefinitions;  // every live definition, registered or not
    std::map<const void *, std::string> actionPaths;           // every live path copy of a fault action
    const void *blockUserData[3] = {};                          // what each block's own userData holds

    void RegistryReport(int added, const char *refused, const char *replaced) {
        if (added == 0) {
            Dump(*userData);
            out->status = refused;
        } else if (added == 1) {
            Dump(*userData);
            out->status = replaced;
        }
    }

    // `made` is the manager the library created, if the model says one is.
    const void *GetFaultManager(BlockRecord *block, const void *made) {
        const void *found = Find("fault_manager", std::string("fault_manager"));
        if (found != nullptr) return found;
        made = NewRecord(made, &managers);
        const int added = Add("fault_manager", std::string("fault_manager"), const_cast<void *>(made));
        RegistryReport(added, "Failed to create global FaultManager definition",
                       "Found an existing reference while creating FaultManager reference.");
        managers[made] = ManagerModel{};
        AddVarDec(block, std::string("FaultManager"));
        return made;
    }

    int RemoveFaultManager() {
        const void *found = Find("fault_manager", std::string("fault_manager"));
        if (found != nullptr) managers.erase(found);
        Remove("fault_manager", std::string("fault_manager"));
        return RemoveVarDec(std::string("FaultManager"));
    }

    const void *AddFaultDefinition(BlockRecord *block, const Text &name, const FaultDefinitionModel &fields,
                                   const void *made, const void *madeManager) {
        if (!name) return nullptr;  // a null name names no fault
        const void *existing = Find("fault_def", name);
        if (existing != nullptr) {
            out->status = Cut("Attempt to create a fault using an existing name: " + *name +
                                  "\nAnother block uses this name: \"" + faultDefinitions.at(existing).blockPath +
                                  "\"\nPlease ensure that all fault definitions use unique names.\n",
                              kMessageArea);
            return nullptr;
        }
        made = NewRecord(made, &faultDefinitions);
        const void *manager = GetFaultManager(block, madeManager);
        const int added = Add("fault_def", name, const_cast<void *>(made));
        FaultDefinitionModel d = fields;
        d.manager = manager;
        ManagerModel &m = managers.at(manager);
        d.next = m.first;
        m.first = made;
        m.count += 1;
        faultDefinitions[made] = d;
        RegistryReport(added, "Failed to create global fault definition",
                       "Found an existing reference while creating fault definition reference.");
        return made;
    }

    const void *FindFaultDefinition(const std::string &name) {
        const void *found = Find("fault_def", name);
        if (found == nullptr) {
            out->status = Cut("\nCannot find fault definition for: " + name +
                                  "\nPlease ensure that a fault defintion block exists somewhere in the model.",
                              kMessageArea);
        }
        return found;
    }

    // The definitions NextFaultDefinition walks, newest first; false when the
    // walk would reach a released definition (the definitions of a model are
    // removed together, so no walk starts half-way through that).
    bool FaultWalk(std::vector<const void *> *walk) {
        walk->clear();
        const void *manager = Find("fault_manager", std::string("fault_manager"));
        if (manager == nullptr) return true;
        for (const void *d = managers.at(manager).first; d != nullptr; d = faultDefinitions.at(d).next) {
            if (faultDefinitions.count(d) == 0) return false;
            walk->push_back(d);
        }
        return true;
    }

    int RemoveFaultDefinition(const Text &name) {
        const void *found = Find("fault_def", name);
        Remove("fault_def", name);
        if (found != nullptr) faultDefinitions.erase(found);
        return RemoveFaultManager();
    }

    void AddFaultAction(BlockRecord *block, int blockIndex, const Text &name, const void *made) {
        const void *holder = Find("fault_action", name);
        if (holder != nullptr) {
            out->status = Cut("Attempt to create a fault action using an existing name: " + *name +
                                  "\nAnother block uses this name: \"" + actionPaths.at(holder) +
                                  "\"\nPlease ensure that all fault actions use unique names.",
                              kMessageArea);
            return;
        }
        made = NewRecord(made, &actionPaths);
        const int added = Add("fault_action", name, const_cast<void *>(made));
        actionPaths[made] = block->path;
        blockUserData[blockIndex] = made;
        RegistryReport(added, "Failed to create global fault action",
                       "Found an existing reference while creating fault action reference.");
    }

    int RemoveFaultAction(const Text &name) {
        const void *path = Find("fault_action", name);
        if (path != nullptr) actionPaths.erase(path);
        return Remove("fault_action", name);
    }

    // --- the structure list -----------------------------------------------
    std::optional<StructListModel> structList;  // the registered list, if any

    // `made` is the record the registry holds under "structs"/"structList"
    // after the call; `instanceMade` the instance the library gave.
    std::optional<InstancePosition> AddStructInstance(const std::string &declaration, const std::string &container,
                                                      const std::string &instance, const void *data,
                                                      const void *made) {
        const std::string d = Cut(declaration, kStructNameSize);
        const std::string k = Cut(container, kStructNameSize);
        const std::string i = Cut(instance, kStructNameSize);
        const void *found = Find("structs", std::string("structList"));
        if (found == nullptr) {
            const int added = Add("structs", std::string("structList"), const_cast<void *>(made));
            if (added == 0) {
                Dump(*userData);
                out->status = "Failed to create global struct instance";
                return std::nullopt;
            }
            structList = StructListModel{made, {}};
            if (added == 1) {
                Dump(*userData);
                out->status = "Found an existing reference while creating struct instance reference.";
                return std::nullopt;
            }
        }
        StructListModel &list = *structList;
        InstancePosition at{};
        for (at.declaration = 0; at.declaration < list.declarations.size(); ++at.declaration) {
            if (list.declarations[at.declaration].name == d) break;
        }
        if (at.declaration == list.declarations.size()) list.declarations.push_back(DeclarationModel{d, {}});
        DeclarationModel &declared = list.declarations[at.declaration];
        for (at.container = 0; at.container < declared.containers.size(); ++at.container) {
            if (declared.containers[at.container].name == k) break;
        }
        const std::int32_t storageClass = dataRefs.at(data).storageClass;
        if (at.container == declared.containers.size()) {
            declared.containers.push_back(ContainerModel{k, 0, storageClass, {}});
        }
        ContainerModel &held = declared.containers[at.container];
        for (at.instance = 0; at.instance < held.instances.size(); ++at.instance) {
            if (held.instances[at.instance].name == i) return at;
        }
        const std::uint8_t index =
            held.instances.empty() ? 0 : static_cast<std::uint8_t>(held.instances.back().index + 1);
        if (!held.instances.empty() && storageClass != held.storageClass) {
            out->printed += Format("WARNING : Storage Type (%d) does not match other instances of the same structure "
                                   "(%d).  Data Store will be set to %d\n",
                                   storageClass, held.storageClass, held.storageClass);
            dataRefs.at(data).storageClass = held.storageClass;
        }
        held.count = static_cast<std::uint8_t>(held.count + 1);
        held.instances.push_back(InstanceModel{i, index, data});
        return at;
    }

    std::optional<std::size_t> FindStructDeclaration(const std::string &name) {
        if (Find("structs", std::string("structList")) == nullptr) return std::nullopt;
        const std::string key = Cut(name, kStructNameSize);
        for (std::size_t d = 0; d < structList->declarations.size(); ++d) {
            if (structList->declarations[d].name == key) {
                out->printed += "--Search SUCCESSFUL! " + key + " " + name + "\n\n";
                return d;
            }
        }
        out->printed += "--Search Unsuccessful\n\n";
        return std::nullopt;
    }

    // An instance's data reference goes by the instance's name. A name that
    // fills its field (79 characters) may have been cut: it names the newest
    // registered data reference that holds the instance's record and whose
    // name begins with those characters, and nothing when there is none.
    void DeleteInstanceDataRef(const InstanceModel &instance) {
        if (instance.name.size() < kStructNameSize - 1) {
            DeleteDataRef(instance.name);
            return;
        }
        for (const Entry &e : entries) {
            if (e.type == "data_ref" && e.data == instance.data &&
                e.name.compare(0, instance.name.size(), instance.name) == 0) {
                DeleteDataRef(std::string(e.name));
                return;
            }
        }
    }

    void FreeStructList() {
        if (Find("structs", std::string("structList")) == nullptr) return;
        for (const DeclarationModel &d : structList->declarations) {
            for (const ContainerModel &k : d.containers) {
                for (const InstanceModel &i : k.instances) DeleteInstanceDataRef(i);
            }
        }
        structList.reset();
        Remove("structs", std::string("structList"));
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
    std::size_t hiddenEntries = 0;  // entries beyond a lowered Count during one operation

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
        if (hiddenEntries != 0) {
            // The damage lasts one operation: Count again covers every entry.
            static_cast<DataReferenceRoot *>(blocks.root.userData)->Count += static_cast<std::uint32_t>(hiddenEntries);
            hiddenEntries = 0;
            model.countLimit.reset();
        }
        printed = platform::TakeTranscript();
        platform::TakeWarnings();
        model.out = nullptr;
        const std::string where = Format("step %zu, %s", step, what.c_str());
        if (kestovar::fuzz::Tracing()) {
            std::fprintf(stderr, "%s: status %s, %zu characters printed\n", where.c_str(),
                         status ? ("\"" + Show(*status) + "\"").c_str() : "unset", printed.size());
        }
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
        CheckTarget(where);
        CheckFaults(where);
        const std::size_t listBlocks = CheckStructList(where);
        // Everything live is accounted for: the root, the entries, the records and the values.
        const std::size_t liveBlocks = baseBlocks + (model.rootLive ? 1 : 0) + model.entries.size() +
                                       model.dataRefs.size() + model.ioDefinitions.size() + model.targets.size() +
                                       model.managers.size() + 3 * model.faultDefinitions.size() +
                                       model.actionPaths.size() + listBlocks;
        if (platform::LiveBlockCount() != liveBlocks || platform::LiveArrayCount() != baseArrays + arrays) {
            Fail(where + Format(": %zu blocks and %zu arrays live, expected %zu and %zu", platform::LiveBlockCount(),
                                platform::LiveArrayCount(), liveBlocks, baseArrays + arrays));
        }
    }

    // The Data of the entry with exactly this key, read from the list itself
    // (no library call, nothing printed); null when there is none.
    void *ActualData(const char *type, const char *name) const {
        const auto *root = static_cast<const DataReferenceRoot *>(blocks.root.userData);
        if (root == nullptr || root->MagicNumber != kRegistryMagicNumber) return nullptr;
        const DataReference *entry = root->head;
        for (std::uint32_t i = 0; entry != nullptr && i < root->Count; ++i, entry = entry->next) {
            if (std::strcmp(entry->Type, type) == 0 && std::strcmp(entry->Name, name) == 0) return entry->Data;
        }
        return nullptr;
    }

    void CheckTarget(const std::string &where) const {
        for (const auto &[pointer, expected] : model.targets) {
            const auto *target = static_cast<const TargetDefinition *>(pointer);
            if (!platform::IsPersistentBlock(target)) Fail(where + ": the target definition is not persistent");
            if (target->owner != expected.owner || target->kind != expected.kind) {
                Fail(where + Format(": the target definition holds kind %d, expected %d", target->kind, expected.kind));
            }
        }
    }

    void CheckFaults(const std::string &where) const {
        for (const auto &[pointer, expected] : model.managers) {
            const auto *m = static_cast<const FaultManager *>(pointer);
            if (!platform::IsPersistentBlock(m)) Fail(where + ": a fault manager is not persistent");
            if (m->first != expected.first || m->count != expected.count) {
                Fail(where + Format(": a fault manager holds first %p count %d, expected %p and %d", static_cast<void *>(m->first),
                                    m->count, expected.first, expected.count));
            }
            if (m->lastSuspectedSet != nullptr || m->lastSuspectedCleared != nullptr || m->lastActiveSet != nullptr ||
                m->lastActiveCleared != nullptr || m->lastOccurredSet != nullptr) {
                Fail(where + ": a fault manager's notification slots were written");
            }
        }
        for (const auto &[pointer, expected] : model.faultDefinitions) {
            const auto *d = static_cast<const FaultDefinition *>(pointer);
            if (!platform::IsPersistentBlock(d) || !platform::IsPersistentBlock(d->name) ||
                !platform::IsPersistentBlock(d->blockPath)) {
                Fail(where + ": a fault definition or its texts are not persistent");
            }
            bool same = expected.name == d->name && expected.blockPath == d->blockPath && expected.mode == d->mode &&
                        expected.presentThreshold == d->presentThreshold &&
                        expected.windowThreshold == d->windowThreshold && expected.auxValue == d->auxValue &&
                        d->suspected == 0 && d->active == 0 && d->occurred == 0 && d->presentCount == 0 &&
                        d->windowCount == 0 && expected.manager == d->manager && expected.next == d->next;
            for (int i = 0; i < kFaultTextCount; ++i) {
                same = same && expected.texts[i] == d->texts[i] && expected.bytes[i] == d->textBytes[i];
            }
            if (!same) Fail(where + ": the fault definition " + Show(expected.name.c_str()) + " differs");
        }
        for (const auto &[pointer, path] : model.actionPaths) {
            if (!platform::IsPersistentBlock(pointer)) Fail(where + ": a fault action's path is not persistent");
            if (path != static_cast<const char *>(pointer)) Fail(where + ": a fault action's path differs");
        }
        for (int i = 0; i < 3; ++i) {
            if (blocks.block[i].userData != model.blockUserData[i]) Fail(where + Format(": block %d's userData differs", i));
        }
    }

    static bool SameField(const char (&field)[kStructNameSize], const std::string &name) {
        char expected[kStructNameSize] = {};
        std::memcpy(expected, name.data(), name.size());
        return std::memcmp(field, expected, kStructNameSize) == 0;
    }

    // The structure list against the model, link by link; gives the number
    // of its records.
    std::size_t CheckStructList(const std::string &where) const {
        if (!model.structList) return 0;
        const StructListModel &expected = *model.structList;
        const auto *list = static_cast<const StructList *>(ActualData("structs", "structList"));
        if (list == nullptr || list != expected.record) Fail(where + ": the structure list is not registered");
        if (!platform::IsPersistentBlock(list)) Fail(where + ": the structure list is not persistent");
        if (list->hasDeclarations != (expected.declarations.empty() ? 0 : 1)) Fail(where + ": hasDeclarations differs");
        std::size_t records = 1;
        const StructDeclaration *d = list->first;
        const StructDeclaration *previousD = nullptr;
        for (std::size_t di = 0; di < expected.declarations.size(); ++di, previousD = d, d = d->next) {
            const DeclarationModel &dm = expected.declarations[di];
            const std::string at = where + Format(": declaration %zu", di);
            if (d == nullptr) Fail(at + " is missing");
            if (!platform::IsPersistentBlock(d)) Fail(at + " is not persistent");
            if (!SameField(d->name, dm.name) || d->prev != previousD || d->isFirst != (di == 0 ? 1 : 0)) {
                Fail(at + " differs: " + Show(d->name));
            }
            ++records;
            const StructContainer *k = d->first;
            const StructContainer *previousK = nullptr;
            for (std::size_t ki = 0; ki < dm.containers.size(); ++ki, previousK = k, k = k->next) {
                const ContainerModel &km = dm.containers[ki];
                const std::string kat = at + Format(", container %zu", ki);
                if (k == nullptr) Fail(kat + " is missing");
                if (!platform::IsPersistentBlock(k)) Fail(kat + " is not persistent");
                if (!SameField(k->name, km.name) || k->prev != previousK || k->count != km.count ||
                    k->storageClass != km.storageClass) {
                    Fail(kat + Format(" differs: count %u storage class %d", k->count, k->storageClass));
                }
                ++records;
                const StructInstance *i = k->first;
                const StructInstance *previousI = nullptr;
                for (std::size_t ii = 0; ii < km.instances.size(); ++ii, previousI = i, i = i->next) {
                    const InstanceModel &im = km.instances[ii];
                    const std::string iat = kat + Format(", instance %zu", ii);
                    if (i == nullptr) Fail(iat + " is missing");
                    if (!platform::IsPersistentBlock(i)) Fail(iat + " is not persistent");
                    if (!SameField(i->name, im.name) || i->prev != previousI || i->index != im.index ||
                        i->data != im.data || i->spare != 0) {
                        Fail(iat + Format(" differs: index %u", i->index));
                    }
                    ++records;
                }
                if (i != nullptr || k->last != previousI) Fail(kat + ": its instances end elsewhere");
            }
            if (k != nullptr || d->last != previousK) Fail(at + ": its containers end elsewhere");
        }
        if (d != nullptr || list->last != previousD) Fail(where + ": the declarations end elsewhere");
        return records;
    }

    // The instance at a position of the model, found in the library's list.
    const StructInstance *ActualInstance(const InstancePosition &at) const {
        const auto *list = static_cast<const StructList *>(ActualData("structs", "structList"));
        const StructDeclaration *d = list != nullptr ? list->first : nullptr;
        for (std::size_t n = 0; d != nullptr && n < at.declaration; ++n) d = d->next;
        const StructContainer *k = d != nullptr ? d->first : nullptr;
        for (std::size_t n = 0; k != nullptr && n < at.container; ++n) k = k->next;
        const StructInstance *i = k != nullptr ? k->first : nullptr;
        for (std::size_t n = 0; i != nullptr && n < at.instance; ++n) i = i->next;
        return i;
    }

    const StructDeclaration *ActualDeclaration(std::size_t at) const {
        const auto *list = static_cast<const StructList *>(ActualData("structs", "structList"));
        const StructDeclaration *d = list != nullptr ? list->first : nullptr;
        for (std::size_t n = 0; d != nullptr && n < at; ++n) d = d->next;
        return d;
    }

    // What PrintStructList must print: the model's names and the addresses
    // of the library's records (whose links CheckStructList compares).
    std::string ExpectedStructPrint() const {
        std::string text = "\n***************Printing Structure List*****************\n";
        const auto *list = static_cast<const StructList *>(ActualData("structs", "structList"));
        auto hex = [](const void *p) { return Format("0x%" PRIXPTR, reinterpret_cast<std::uintptr_t>(p)); };
        if (list != nullptr && model.structList) {
            const StructDeclaration *d = list->first;
            for (const DeclarationModel &dm : model.structList->declarations) {
                if (d == nullptr) break;
                text += "**Declaration Addr: " + hex(d) + "\n**Declaration Name: " + dm.name +
                        "\n**Declaration First: " + hex(d->first) + "\n**Declaration Last : " + hex(d->last) +
                        "\n**Declaration Next : " + hex(d->next) + "\n**Declaration Prev : " + hex(d->prev) + "\n";
                const StructContainer *k = d->first;
                for (const ContainerModel &km : dm.containers) {
                    if (k == nullptr) break;
                    text += "****Container Addr: " + hex(k) + "\n****Container Name: " + km.name +
                            "\n****Container First: " + hex(k->first) + "\n****Container Last : " + hex(k->last) +
                            "\n****Container Next : " + hex(k->next) + "\n****Container Prev : " + hex(k->prev) + "\n";
                    const StructInstance *i = k->first;
                    for (const InstanceModel &im : km.instances) {
                        if (i == nullptr) break;
                        text += "******Instance Addr : " + hex(i) + "\n******Instance Name : " + im.name +
                                "\n******Instance Next : " + hex(i->next) + "\n******Instance Prev : " + hex(i->prev) +
                                "\n******Instance Data : " + hex(i->data) + "\n";
                        i = i->next;
                    }
                    k = k->next;
                }
                d = d->next;
            }
        }
        return text + "\n***************Finished Printing of Structure List***************\n\n";
    }

    // ---------------------------------------------------------------------
    // The target definition and the placement rule.

    static std::int32_t DecodeKind(FuzzInput &in) {
        const std::int32_t kinds[] = {0, 1, 2, 3, 4, -1, 5, INT32_MIN, INT32_MAX, 3, 1, 2, -2, 256};
        const std::size_t choice = in.Below(16);
        return choice < 14 ? kinds[choice] : in.I32();
    }

    void TargetOperation(FuzzInput &in, std::uint8_t op) {
        BlockRecord *block = Block(in.Byte());
        switch (op) {
        case 0:
        case 1: {
            const std::int32_t kind = DecodeKind(in);
            Run(Format("AddTargetDefinition(%d)", kind), [&] {
                const TargetDefinition *got = AddTargetDefinition(block, kind);
                return ComparePointer(got, model.AddTargetDefinition(block, kind, got));
            });
            break;
        }
        case 2: {
            const int report = in.Bit() ? 1 : 0;
            Run(Format("FindTargetDefinition(%d)", report), [&] {
                const TargetDefinition *got = FindTargetDefinition(block, report);
                return ComparePointer(got, model.FindTargetDefinition(report));
            });
            break;
        }
        case 3:
            Run("RemoveTargetDefinition", [&] {
                const int got = RemoveTargetDefinition(block);
                return Compare(got, model.RemoveTargetDefinition());
            });
            break;
        case 4:
            Run("GetTargetKind", [&] {
                const std::int32_t got = GetTargetKind(block);
                return Compare(got, model.GetTargetKind());
            });
            break;
        default: {
            const std::int32_t maxKind = DecodeKind(in);
            Run(Format("CheckTargetPlacement(%d)", maxKind), [&] {
                const int got = CheckTargetPlacement(block, maxKind);
                return Compare(got, model.CheckTargetPlacement(maxKind));
            });
            break;
        }
        }
    }

    // ---------------------------------------------------------------------
    // The fault manager, fault definitions and fault actions.

    static std::string DecodeFaultText(FuzzInput &in) {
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
                return ComparePointer(got, model.GetFaultManager(block, got));
            });
            break;
        case 1:
            Run("FindFaultManager", [&] {
                const FaultManager *got = FindFaultManager(block);
                return ComparePointer(got, model.Find("fault_manager", std::string("fault_manager")));
            });
            break;
        case 2:
            Run("RemoveFaultManager", [&] {
                const int got = RemoveFaultManager(block);
                return Compare(got, model.RemoveFaultManager());
            });
            break;
        case 3:
        case 4: {
            const Text name = DecodeName(in);
            FaultDefinitionModel fields{};
            fields.name = name ? *name : "";
            fields.blockPath = block->path;
            fields.mode = in.I32();
            fields.presentThreshold = in.U32();
            fields.windowThreshold = in.U32();
            fields.auxValue = in.I32();
            std::string texts[kFaultTextCount];
            const bool withTexts = in.Bit();
            for (int i = 0; i < kFaultTextCount && withTexts; ++i) {
                texts[i] = DecodeFaultText(in);
                fields.texts[i] = Cut(texts[i], kFaultTextSize);
            }
            const bool withBytes = in.Bit();
            for (int i = 0; i < kFaultTextCount; ++i) fields.bytes[i] = withBytes ? in.Byte() : 0;
            Run("AddFaultDefinition(" + Shown(name) + Format(", mode %d, texts %d, bytes %d)", fields.mode, withTexts, withBytes),
                [&] {
                    const char *textPointers[kFaultTextCount];
                    for (int i = 0; i < kFaultTextCount; ++i) textPointers[i] = texts[i].c_str();
                    const FaultDefinition *got =
                        AddFaultDefinition(block, CString(name), fields.mode, fields.presentThreshold,
                                           fields.windowThreshold, fields.auxValue, withTexts ? textPointers : nullptr,
                                           withBytes ? fields.bytes : nullptr);
                    return ComparePointer(got, model.AddFaultDefinition(block, name, fields, got,
                                                                        got != nullptr ? got->manager : nullptr));
                });
            break;
        }
        case 5: {
            const Text given = DecodeName(in);
            const std::string name = given ? *given : "";
            Run("FindFaultDefinition(" + Show(name.c_str()) + ")", [&] {
                const FaultDefinition *got = FindFaultDefinition(block, name.c_str());
                return ComparePointer(got, model.FindFaultDefinition(name));
            });
            break;
        }
        default: {
            const Text name = DecodeName(in);
            Run("RemoveFaultDefinition(" + Shown(name) + ")", [&] {
                const int got = RemoveFaultDefinition(block, CString(name));
                return Compare(got, model.RemoveFaultDefinition(name));
            });
            break;
        }
        }
    }

    void FaultWalkOperation(FuzzInput &in, std::uint8_t op) {
        const std::size_t which = in.Byte() % 3;
        BlockRecord *block = Block(which);
        switch (op) {
        case 0:
        case 1: {
            std::vector<const void *> walk;
            {
                // Whether the walk is one a block may make, asked of the
                // model without a call (the lookup may report a clash).
                Expected scratch;
                model.out = &scratch;
                const bool safe = model.FaultWalk(&walk);
                model.out = nullptr;
                if (!safe) return;
            }
            const bool removing = op == 1;
            Run(removing ? "walk removing each fault definition by its own name" : "walk the fault definitions", [&] {
                std::vector<const void *> expected;
                model.FaultWalk(&expected);
                std::vector<std::string> names;
                for (const void *d : expected) names.push_back(model.faultDefinitions.at(d).name);
                const FaultDefinition *d = NextFaultDefinition(block, nullptr);
                for (std::size_t i = 0;; ++i) {
                    const void *want = i < expected.size() ? expected[i] : nullptr;
                    if (d != want) return Format("definition %zu of the walk is %p, expected %p", i, static_cast<const void *>(d), want);
                    if (d == nullptr) break;
                    const FaultDefinition *next = NextFaultDefinition(block, d);
                    if (removing) {
                        const int got = RemoveFaultDefinition(block, d->name);
                        const int expectedResult = model.RemoveFaultDefinition(names[i]);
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
                model.AddFaultAction(block, static_cast<int>(which), name, block->userData);
                return std::string();
            });
            break;
        }
        default: {
            const Text name = DecodeName(in);
            Run("RemoveFaultAction(" + Shown(name) + ")", [&] {
                const int got = RemoveFaultAction(block, CString(name));
                return Compare(got, model.RemoveFaultAction(name));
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
        case 7: return std::string(79, 'k') + "x";
        default: {
            const Text name = DecodeName(in);
            return name ? *name : "";
        }
        }
    }

    // The registered name of a data reference record.
    std::string DataRefName(const void *record) const {
        for (const Entry &e : model.entries) {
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
            if (model.dataRefOrder.empty()) return;
            const void *data = model.dataRefOrder[in.Byte() % model.dataRefOrder.size()];
            const std::string declaration = DecodeStructName(in);
            const std::string container = DecodeStructName(in);
            const std::string instance = in.Below(4) != 0 ? DataRefName(data) : DecodeStructName(in);
            Run("AddStructInstance(" + Show(declaration.c_str()) + ", " + Show(container.c_str()) + ", " +
                    Show(instance.c_str()) + ")",
                [&] {
                    const StructInstance *got =
                        AddStructInstance(block, declaration.c_str(), container.c_str(), instance.c_str(),
                                          static_cast<DataRefRecord *>(const_cast<void *>(data)));
                    const auto at = model.AddStructInstance(declaration, container, instance, data,
                                                            ActualData("structs", "structList"));
                    return ComparePointer(got, at ? ActualInstance(*at) : nullptr);
                });
            break;
        }
        case 3: {
            const std::string name = DecodeStructName(in);
            Run("FindStructDeclaration(" + Show(name.c_str()) + ")", [&] {
                const StructDeclaration *got = FindStructDeclaration(block, name.c_str());
                const auto at = model.FindStructDeclaration(name);
                return ComparePointer(got, at ? ActualDeclaration(*at) : nullptr);
            });
            break;
        }
        case 4:
            Run("PrintStructList", [&] {
                PrintStructList(block);
                model.out->printed += ExpectedStructPrint();
                model.Find("structs", std::string("structList"));
                return std::string();
            });
            break;
        default:
            Run("FreeStructList", [&] {
                FreeStructList(block);
                model.FreeStructList();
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
        if (!model.rootLive || model.entries.empty()) return;
        const std::size_t limit = in.Below(model.entries.size());
        std::uint8_t op = static_cast<std::uint8_t>(in.Below(5));
        // Lowered to 1, a removal would release the root under the entries.
        if (op == 2 && limit < 2) op = 1;
        static_cast<DataReferenceRoot *>(blocks.root.userData)->Count = static_cast<std::uint32_t>(limit);
        hiddenEntries = model.entries.size() - limit;
        model.countLimit = limit;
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
        const std::size_t kind = in.Below(5);
        std::string type;
        Text name;
        if (kind < 3) {
            type = fixed[kind][0];
            name = std::string(fixed[kind][in.Bit() ? 2 : 1]);
        } else {
            type = kind == 3 ? "fault_def" : "fault_action";
            name = DecodeName(in);
        }
        const bool add = in.Bit();
        if (!name) return;
        for (const Entry &e : model.entries) {
            if (e.type == type && EqualIgnoringCase(e.name, *name) && e.data != nullptr) return;
        }
        if (add) {
            Run("AddDataReference(" + Show(type.c_str()) + ", " + Shown(name) + ", null)", [&] {
                const int got = AddDataReference(block, type.c_str(), name->c_str(), nullptr);
                return Compare(got, model.Add(type, name, nullptr));
            });
        } else {
            Run("RemoveDataReference(" + Show(type.c_str()) + ", " + Shown(name) + ")", [&] {
                const int got = RemoveDataReference(block, type.c_str(), name->c_str());
                return Compare(got, model.Remove(type, name));
            });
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
            for (const auto &entry : model.targets) mxFree(const_cast<void *>(entry.first));
            for (const auto &entry : model.managers) mxFree(const_cast<void *>(entry.first));
            for (const auto &entry : model.faultDefinitions) {
                auto *d = static_cast<FaultDefinition *>(const_cast<void *>(entry.first));
                mxFree(d->name);
                mxFree(d->blockPath);
                mxFree(d);
            }
            for (const auto &entry : model.actionPaths) mxFree(const_cast<void *>(entry.first));
            if (model.structList) {
                auto *list = static_cast<StructList *>(ActualData("structs", "structList"));
                for (StructDeclaration *d = list->first; d != nullptr;) {
                    for (StructContainer *k = d->first; k != nullptr;) {
                        for (StructInstance *i = k->first; i != nullptr;) {
                            StructInstance *next = i->next;
                            mxFree(i);
                            i = next;
                        }
                        StructContainer *next = k->next;
                        mxFree(k);
                        k = next;
                    }
                    StructDeclaration *next = d->next;
                    mxFree(d);
                    d = next;
                }
                mxFree(list);
            }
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
    h.model.userData = &b.root.userData;
    for (int i = 0; i < 3; ++i) {
        b.block[i].root = &b.root;
        b.block[i].path = paths[i];
        b.block[i].fileName = "registry_fuzzer";
    }

    for (; h.step < 96 && !in.exhausted(); ++h.step) {
        const std::uint8_t op = in.Byte();
        const std::uint8_t sub = static_cast<std::uint8_t>(op / 12);
        switch (op % 12) {
        case 0: h.RawOperation(in, sub % 6); break;
        case 1: h.NameOperation(in, sub % 3); break;
        case 2: h.DataRefOperation(in, sub % 5); break;
        case 3: h.IOOperation(in, sub % 4); break;
        case 4: h.RawOperation(in, sub % 4); break;
        case 5: h.ForeignRootOperation(in); break;
        case 6: h.TargetOperation(in, sub % 7); break;
        case 7: h.FaultOperation(in, sub % 7); break;
        case 8: h.FaultWalkOperation(in, sub % 5); break;
        case 9: h.StructOperation(in, sub % 6); break;
        case 10: h.DamageOperation(in); break;
        default: h.StrayEntryOperation(in); break;
        }
    }
    h.TearDown();
    return 0;
}
