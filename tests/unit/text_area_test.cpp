// The bounded copy and formatter: what fits is kept, the text is always
// terminated, and nothing past the area is written.
#include <gtest/gtest.h>

#include <cstring>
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

}  // namespace
