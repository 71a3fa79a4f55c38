// The reference registry: adds, finds, removals and claims one call at a time.
#include "support/registry.h"

#include <gtest/gtest.h>

#include "tests/unit/unit_model.h"

namespace {

using kestovar::test::UnitModel;

TEST(Registry, AddFindRemoveAcrossCalls) {
    UnitModel model;
    BlockRecord &block = model.AddBlock("a");
    int added = 0;
    model.Call([&] { added = AddDataReference(&block, "vardec", "speed", &block); });
    EXPECT_EQ(added, 2);
    void *found = nullptr;
    model.Call([&] { found = FindDataReference(&block, "vardec", "speed"); });
    EXPECT_EQ(found, &block);
    int removed = 0;
    model.Call([&] { removed = RemoveDataReference(&block, "vardec", "SPEED"); });
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(model.root().userData, nullptr);
}

}  // namespace
