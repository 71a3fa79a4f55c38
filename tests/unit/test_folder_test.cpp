// The temporary folder a test sees: the one the test launcher made for it
// (cmake/run-in-test-folder.sh), through every way a test asks for one. Under
// Wine the program names it in its Windows form (tests/test_folder_windows.cpp).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(TestFolder, EveryWayToTheTemporaryFolderLeadsToTheLaunchersOwn) {
    const char *folder = std::getenv("TEST_TMPDIR");
    if (folder == nullptr) GTEST_SKIP() << "not started by the test launcher";
    const fs::path own = fs::canonical(folder);
    EXPECT_EQ(own.filename().string().rfind("kestovar-test.", 0), 0u) << own;
    EXPECT_EQ(fs::canonical(fs::temp_directory_path()), own);
    EXPECT_EQ(fs::canonical(::testing::TempDir()), own);
#ifndef _WIN32
    const char *tmpdir = std::getenv("TMPDIR");
    ASSERT_NE(tmpdir, nullptr);
    EXPECT_EQ(fs::canonical(tmpdir), own);
#endif
    // A file made there is the test's own: the launcher removes it with the folder.
    const fs::path file = fs::temp_directory_path() / "written_by_the_test.txt";
    std::FILE *out = std::fopen(file.string().c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fclose(out);
    EXPECT_TRUE(fs::exists(own / "written_by_the_test.txt"));
}

}  // namespace
