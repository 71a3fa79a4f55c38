// The bounded copy and formatter: what fits is kept, the text is always
// terminated, and nothing past the area is written.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "support/text_area.h"

namespace {

constexpr std::size_t kArea = 16;

TEST(TextArea, CopyAndFormatCutAtTheAreaAndTerminate) {
    for (std::size_t length : {kArea - 2, kArea - 1, kArea, kArea + 1, std::size_t{0}}) {
        const std::string text(length, 'x');
        const std::string kept = text.substr(0, kArea - 1);
        char area[kArea + 4];
        std::memset(area, '#', sizeof area);
        CopyText(area, kArea, text.c_str());
        EXPECT_EQ(std::string(area), kept) << length;
        EXPECT_EQ(area[kArea], '#') << "copy wrote past the area for length " << length;

        std::memset(area, '#', sizeof area);
        FormatText(area, kArea, "%s", text.c_str());
        EXPECT_EQ(std::string(area), kept) << length;
        EXPECT_EQ(area[kArea], '#') << "format wrote past the area for length " << length;
    }
    char area[4] = {'a', 'b', 'c', 'd'};
    EXPECT_STREQ(CopyText(area, sizeof area, nullptr), "");
    EXPECT_EQ(area[1], 'b') << "bytes after the terminator are left as they were";
}

// Formats with the C library's own formatter, for comparison.
int LibraryFormat(char *area, std::size_t size, const char *format, ...) KESTOVAR_FORMAT_CHECK(3, 4);
int LibraryFormat(char *area, std::size_t size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int result = std::vsnprintf(area, size, format, args);
    va_end(args);
    return result;
}

// A formatting that fails leaves the empty text, not what the C library
// wrote before it failed. The C library of Linux fails for a wide character
// that the "C" locale cannot write, after writing what came before it; the
// one of Windows writes such a character as nothing and does not fail, and
// there the text is the library's own.
TEST(TextArea, AFormattingThatFailsLeavesTheEmptyText) {
    const wchar_t unwritable[] = {static_cast<wchar_t>(0x263A), 0};
    char library[kArea];
    std::memset(library, '#', sizeof library);
    const int written = LibraryFormat(library, sizeof library, "x%ls", unwritable);
    char area[kArea + 4];
    std::memset(area, '#', sizeof area);
    EXPECT_EQ(FormatText(area, kArea, "x%ls", unwritable), area);
    if (written < 0) {
        EXPECT_STREQ(area, "");
    } else {
        EXPECT_STREQ(area, library);
    }
    EXPECT_EQ(area[kArea], '#');
}

}  // namespace
