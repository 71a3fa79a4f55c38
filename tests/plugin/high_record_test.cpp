// Host records in the upper half of a 32-bit address space, at or above
// 2 GiB, where the host's signed form of the address is negative: each
// deliverable's size query takes such a record, installs its methods and
// declares its block, and the methods then run on it through the slots and by
// flag. The records are placed at fixed addresses with the system's mapping
// call (mmap, VirtualAlloc); on a 64-bit target the same addresses are
// ordinary ones and must work as well.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include "sim/model.h"
#include "tests/plugin/plugin_files.h"

namespace kestovar::test {
namespace {

// One page of memory at exactly `address`, or none when that address is
// taken (the mapping never replaces what lies there).
class FixedPage {
public:
    explicit FixedPage(std::uintptr_t address) {
        void *wanted = reinterpret_cast<void *>(address);  // NOLINT(performance-no-int-to-ptr)
#ifdef _WIN32
        place_ = VirtualAlloc(wanted, kSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
        void *mapped = mmap(wanted, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        place_ = mapped == MAP_FAILED ? nullptr : mapped;
        // A kernel without MAP_FIXED_NOREPLACE takes the address as a hint only.
        if (place_ != nullptr && place_ != wanted) {
            munmap(place_, kSize);
            place_ = nullptr;
        }
#endif
    }
    ~FixedPage() {
        if (place_ == nullptr) return;
#ifdef _WIN32
        VirtualFree(place_, 0, MEM_RELEASE);
#else
        munmap(place_, kSize);
#endif
    }
    FixedPage(const FixedPage &) = delete;
    FixedPage &operator=(const FixedPage &) = delete;

    void *place() const { return place_; }

    // Large enough for a BlockRecord, and the allocation granularity of both systems.
    static constexpr std::size_t kSize = 65536;

private:
    void *place_ = nullptr;
};

static_assert(sizeof(BlockRecord) <= FixedPage::kSize, "a record fits in the page");

const std::uintptr_t kHighAddresses[] = {0x80000000u, 0xc0000000u, 0xf0000000u};

std::string Hex(std::uintptr_t address) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
    return text;
}

class HighRecord : public ::testing::TestWithParam<const char *> {};

INSTANTIATE_TEST_SUITE_P(All, HighRecord, ::testing::ValuesIn(kSecurityBlocks), DeliverableName());

TEST_P(HighRecord, SizeQueryAndMethodsRunOnARecordAboveTwoGiB) {
    const std::string name = GetParam();
    for (const std::uintptr_t address : kHighAddresses) {
        SCOPED_TRACE("record at " + Hex(address));
        FixedPage page(address);
        ASSERT_NE(page.place(), nullptr) << "the address is taken in this process";
        for (const sim::Route route : {sim::Route::kSlots, sim::Route::kFlags}) {
            SCOPED_TRACE(route == sim::Route::kSlots ? "through the slots" : "by flag");
            sim::Model model("m");
            sim::Block &block = model.AddBlock("b", Deliverable(name), page.place());
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(&block.record()), address);
            block.AddParameter(mxCreateDoubleScalar(1.0));
            block.ResolveOutputWidth(0, 3);

            const sim::MethodOutcome sizes = block.SizeQuery();
            ASSERT_FALSE(sizes.error) << *sizes.error;
            const BlockRecord &r = block.record();
            // The query took the host's record: the methods are installed and
            // the declaration was written into it, not into a record of its own.
            ASSERT_NE(r.mdlInitializeSizes, nullptr);
            EXPECT_NE(r.mdlInitializeSampleTimes, nullptr);
            EXPECT_NE(r.mdlOutputs, nullptr);
            EXPECT_NE(r.mdlTerminate, nullptr);
            EXPECT_EQ(r.sizes[kSizeVersion], kRecordVersion);
            EXPECT_EQ(static_cast<std::uint32_t>(r.sizes[kSizeOptions]), 0x22201120u | 0x2000u);
            EXPECT_EQ(block.sizesVector()[kSizeOptions], static_cast<double>(0x22201120u | 0x2000u));
            EXPECT_EQ(block.sizesVector()[kSizeNumParams], 1.0);

            std::vector<sim::MethodOutcome> outcomes;
            block.ResolvePortWidths(route, outcomes);
            outcomes.push_back(block.InitializeSampleTimes(route));
            block.AllocateOutputBuffers();
            outcomes.push_back(block.Outputs(0, route));
            outcomes.push_back(block.Terminate(route));
            for (const sim::MethodOutcome &outcome : outcomes) {
                EXPECT_FALSE(outcome.error) << outcome.method << ": " << *outcome.error;
            }
            ASSERT_EQ(block.sampleTimes().size(), 1u);
            EXPECT_EQ(block.sampleTimes()[0], -1.0);
            EXPECT_EQ(block.offsetTimes()[0], 1.0);
            if (IsRequestBlock(name)) {
                ASSERT_EQ(block.outputCount(), 1);
                EXPECT_EQ(block.outputPorts()[0].width, 3);
                EXPECT_EQ(block.callSystemOutputs(), (std::vector<std::int32_t>{1, 1, 1}));
            } else {
                ASSERT_EQ(block.inputCount(), 2);
                EXPECT_EQ(block.inputPorts()[0].dataTypeId, kTypeUint32);
            }
        }
    }
}

}  // namespace
}  // namespace kestovar::test
