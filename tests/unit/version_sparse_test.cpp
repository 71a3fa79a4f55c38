// The cached tool chain version when MATLAB answers with a sparse array: its
// first element is the one in row 0, column 0, read through the stored
// elements, as the full answer's would be. Apart from parameters_test, since
// the cache lives as long as the process and a value of 0 or more is kept.
#include <gtest/gtest.h>

#include <vector>

#include "support/parameters.h"
#include "tests/unit/unit_model.h"

namespace {

using kestovar::test::UnitModel;
namespace platform = kestovar::platform;

TEST(GetMatlabVersion, ASparseAnswerGivesTheFirstElementOfTheFullOne) {
    UnitModel model;
    auto version = [&] {
        double value = 0.0;
        const auto report = model.Call([&] { value = GetMatlabVersion(); });
        EXPECT_FALSE(report.error);
        EXPECT_EQ(report.printed, "");
        return value;
    };
    int calls = 0;
    mwSize rows = 1;
    mwSize cols = 1;
    std::vector<double> full;
    platform::RegisterFunction("kestovar_matlab_version", [&](int, mxArray *plhs[], int, mxArray *[]) {
        ++calls;
        plhs[0] = platform::CreateSparseFromFull(rows, cols, full.data());
        return 0;
    });

    // Element (0,0) stored: it is the version (negative: MATLAB is asked again).
    rows = 1, cols = 2, full = {-4.0, -2.0};
    EXPECT_EQ(version(), -4.0);
    rows = 2, cols = 2, full = {-1.5, 0.0, 0.0, -9.0};
    EXPECT_EQ(version(), -1.5);
    EXPECT_EQ(calls, 2);

    // Element (0,0) not stored: the version is 0, not the first stored -6
    // (which the runtime's mxGetScalar gives), and 0 is kept for good.
    rows = 2, cols = 1, full = {0.0, -6.0};
    EXPECT_EQ(version(), 0.0);
    rows = 1, cols = 1, full = {7.0};
    EXPECT_EQ(version(), 0.0);
    EXPECT_EQ(calls, 3);
    platform::UnregisterFunction("kestovar_matlab_version");
}

}  // namespace
