// The model's state at the end of a run: plug-in holdings and the registry.
#include "sim/model_state.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "support/registry.h"

namespace kestovar::sim {

namespace {

// A text area's content up to its terminator, never past the area.
template <std::size_t Size>
std::string AreaText(const char (&area)[Size]) {
    const void *end = std::memchr(area, '\0', Size);
    return std::string(area, end == nullptr ? Size : static_cast<std::size_t>(static_cast<const char *>(end) - area));
}

std::string HexWord(std::uint32_t value) {
    char text[16];
    if (std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(value)) < 0) return "?";
    return text;
}

}  // namespace

RegistryView ReadRegistry(const BlockRecord &root) {
    RegistryView view;
    const void *userData = root.userData;
    if (userData == nullptr) return view;
    view.present = true;

    const std::size_t rootBytes = platform::LiveBlockBytes(userData);
    if (rootBytes < sizeof(std::uint32_t)) {
        view.damage = "the root record's userData is not live memory from the MATLAB allocator";
        return view;
    }
    std::memcpy(&view.magicNumber, userData, sizeof view.magicNumber);
    view.magicRead = true;
    view.magicHolds = view.magicNumber == kRegistryMagicNumber;
    if (!view.magicHolds) {
        view.damage = "the magic number is " + HexWord(view.magicNumber) + ", not " + HexWord(kRegistryMagicNumber);
        return view;
    }
    if (rootBytes < sizeof(DataReferenceRoot)) {
        view.damage = "the root is " + std::to_string(rootBytes) + " bytes, less than a registry root";
        return view;
    }
    const auto *registry = static_cast<const DataReferenceRoot *>(userData);
    view.count = registry->Count;
    view.countRead = true;

    // Each link is followed only from an entry that was found live; the one
    // after the Count-th is looked at, never read.
    const DataReference *entry = registry->head;
    for (std::uint32_t index = 0; index < view.count; ++index) {
        if (entry == nullptr) {
            view.damage = "the list ends after " + std::to_string(index) + " entries, fewer than Count";
            return view;
        }
        if (platform::LiveBlockBytes(entry) < sizeof(DataReference)) {
            view.damage = "entry " + std::to_string(index) + " is not live memory from the MATLAB allocator";
            return view;
        }
        view.entries.push_back(RegistryEntryView{AreaText(entry->Type), AreaText(entry->Name)});
        entry = entry->next;
    }
    if (entry != nullptr) view.damage = "more entries are linked than Count";
    return view;
}

ModelState ReadModelState(Model &model) {
    ModelState state;
    const auto holdings = platform::PersistentHoldings();
    // Calls are owned by the plug-in's file, so two plug-ins of one name
    // loaded from different folders hold their memory apart.
    std::set<std::string> seen;
    std::map<std::string, int> byName;
    for (const auto &block : model.blocks()) {
        if (block->isBuiltin()) continue;
        const Plugin &plugin = block->plugin();
        if (!seen.insert(plugin.file()).second) continue;
        ++byName[plugin.name()];
        const auto held = holdings.find(plugin.file());
        state.holdings.push_back(PluginHolding{plugin.name(), plugin.file(), plugin.name(),
                                               held == holdings.end() ? platform::MemoryFigures{} : held->second});
    }
    for (PluginHolding &holding : state.holdings) {
        if (byName[holding.plugin] > 1) holding.label += " (" + holding.file + ")";
    }
    state.registry = ReadRegistry(model.root());
    return state;
}

}  // namespace kestovar::sim
