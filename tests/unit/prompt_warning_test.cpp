// The entry's own warning at the prompt: a size method's error on a prompt
// record is issued as one warning under the library's identifier
// "kestovar:sizeQueryError", its text passed as it stands (never read as a
// format), beside the sizes vector; a size method without an error warns
// nothing. A block of its own, whose size method reports the text the test
// sets.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/block_definition.h"
#include "host/entry.h"
#include "platform/runtime.h"

namespace {
const char *sizeMethodError = nullptr;  // what the size method reports, null for nothing

void ReportSizeError(BlockRecord *record) { record->errorStatus = sizeMethodError; }
void Nothing(BlockRecord *) {}
}  // namespace

extern "C" const BlockDefinition kPluginBlock = {"prompt_warning_test",
                                                 KESTOVAR_BLOCK_LABEL("prompt_warning_test"),
                                                 ReportSizeError,
                                                 Nothing,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 Nothing, nullptr};

namespace {

namespace platform = kestovar::platform;

// A prompt call plugin([], [], [], 0): its error, whether it answered with a
// vector, and the warnings it issued.
struct PromptCall {
    std::optional<std::string> error;
    bool answered = false;
    std::vector<platform::WarningRecord> warnings;
};

PromptCall CallFromThePrompt() {
    PromptCall result;
    platform::TakeWarningRecords();
    platform::TakeTranscript();
    result.error = platform::RunInCall([&] {
        const mxArray *prhs[4] = {mxCreateDoubleMatrix(0, 0, mxREAL), mxCreateDoubleMatrix(0, 0, mxREAL),
                                  mxCreateDoubleMatrix(0, 0, mxREAL), mxCreateDoubleScalar(0.0)};
        mxArray *plhs[1] = {nullptr};
        RunSizeQuery(1, plhs, 4, prhs);
        result.answered = plhs[0] != nullptr && mxGetNumberOfElements(plhs[0]) == kSizesVectorLength;
    });
    result.warnings = platform::TakeWarningRecords();
    platform::TakeTranscript();
    return result;
}

TEST(PromptWarning, ASizeMethodsErrorIsOneWarningUnderTheLibrarysIdentifier) {
    EXPECT_STREQ(KESTOVAR_SIZE_QUERY_WARNING_ID, "kestovar:sizeQueryError") << "the identifier users silence";
    const char *const texts[] = {"Incorrect parameter count\n", "100% of %s and %d: not a format"};
    for (const char *text : texts) {
        sizeMethodError = text;
        const PromptCall call = CallFromThePrompt();
        EXPECT_FALSE(call.error) << text;
        EXPECT_TRUE(call.answered) << text;
        const std::vector<platform::WarningRecord> expected = {{KESTOVAR_SIZE_QUERY_WARNING_ID, text}};
        EXPECT_EQ(call.warnings, expected) << text;
    }
    sizeMethodError = nullptr;
    const PromptCall quiet = CallFromThePrompt();
    EXPECT_FALSE(quiet.error);
    EXPECT_TRUE(quiet.answered);
    EXPECT_TRUE(quiet.warnings.empty());
}

}  // namespace
