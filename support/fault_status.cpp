// The fault status machine of support/fault_status.h.
#include "support/fault_status.h"

#include <stdint.h>

namespace {

bool IsLatchingMode(uint8_t mode) { return mode == 2 || mode == 4; }

// Counting touches only the low byte of a counter field; the rest is kept.
void StoreCounter(uint32_t *field, uint8_t value) { *field = (*field & 0xFFFFFF00u) | value; }

}  // namespace

void UpdateFaultStatus(FaultDefinition *definition) {
    uint8_t suspected = definition->suspected;
    uint8_t active = definition->active;
    uint8_t occurred = definition->occurred;
    uint8_t present = static_cast<uint8_t>(definition->presentCount & 0xFFu);
    uint8_t window = static_cast<uint8_t>(definition->windowCount & 0xFFu);
    const uint32_t presentThreshold = definition->presentThreshold;
    const uint32_t windowThreshold = definition->windowThreshold;
    const uint8_t mode = static_cast<uint8_t>(static_cast<uint32_t>(definition->mode) & 0xFFu);

    if (mode == 0) {
        suspected = 0;
        active = 0;
        occurred = 0;
        present = 0;
        window = 0;
    } else {
        if (active != 0) {
            if (IsLatchingMode(mode) || suspected != 0) {
                present = 0;
                window = 0;
            } else {
                ++window;
            }
        } else {
            if (suspected != 0) ++present;
            // The window opens with the first sample that has the condition.
            if (present != 0) ++window;
            // Unsigned on purpose: a counter beyond its threshold (thresholds
            // may change between samples) makes a difference wrap and close
            // the window.
            if (presentThreshold - uint32_t{present} > windowThreshold - uint32_t{window}) {
                present = 0;
                window = 0;
            }
        }

        if (uint32_t{present} >= presentThreshold) {
            active = 1;
            present = 0;
            window = 0;
        } else if (uint32_t{window} >= windowThreshold) {
            if (!IsLatchingMode(mode)) {
                if (active != 0) occurred = 1;
                active = 0;
            }
            present = 0;
            window = 0;
        }
    }

    StoreCounter(&definition->presentCount, present);
    StoreCounter(&definition->windowCount, window);

    // A definition made while no manager could be had has nowhere to post.
    FaultManager *manager = definition->manager;
    if (definition->suspected != 0 && suspected == 0) {
        definition->suspected = 0;
        if (manager != nullptr) manager->lastSuspectedCleared = definition;
    }
    if (definition->active == 0 && active != 0) {
        definition->active = 1;
        if (manager != nullptr) manager->lastActiveSet = definition;
    } else if (definition->active != 0 && active == 0) {
        definition->active = 0;
        if (manager != nullptr) manager->lastActiveCleared = definition;
    }
    if (definition->occurred == 0 && occurred != 0) {
        definition->occurred = 1;
        if (manager != nullptr) manager->lastOccurredSet = definition;
    } else if (definition->occurred != 0 && occurred == 0) {
        definition->occurred = 0;
    }
}
