// What a model holds once its run has ended: the persistent memory of each of
// its plug-ins, as the runtime records it, and the model-wide registry on the
// root record, read through the block-support library's own records. The
// registry is read only as far as it is sound: a root without the magic
// number is not read past that word, and the list never past its Count.
#ifndef KESTOVAR_SIM_MODEL_STATE_H
#define KESTOVAR_SIM_MODEL_STATE_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "sim/model.h"

namespace kestovar::sim {

struct PluginHolding {
    std::string plugin;
    std::string file;   // the file it was loaded from: the runtime's owner of its calls
    std::string label;  // the name, or "name (file)" where another plug-in of the model has the name
    platform::MemoryFigures persistent;  // live memory that the plug-in's calls made persistent
};

struct RegistryEntryView {
    std::string kind;  // the entry's Type
    std::string name;
};

struct RegistryView {
    bool present = false;      // the root record's userData is set
    bool magicRead = false;    // its first word could be read
    std::uint32_t magicNumber = 0;
    bool magicHolds = false;
    bool countRead = false;    // the root was read whole
    std::uint32_t count = 0;
    std::vector<RegistryEntryView> entries;  // newest first, at most Count
    std::string damage;        // what is wrong with it; empty when it is sound
};

struct ModelState {
    std::vector<PluginHolding> holdings;  // one per plug-in file of the model, in the order of its first block
    RegistryView registry;
};

// Reads the registry hung on `root`. Only memory that the runtime has live
// is read; anything else is reported as damage.
RegistryView ReadRegistry(const BlockRecord &root);

// The model's state now: the holdings of its plug-ins and its registry.
ModelState ReadModelState(Model &model);

}  // namespace kestovar::sim

#endif
