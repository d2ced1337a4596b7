// The base command file shipped in res/ and installed by run.sh must follow
// the base-file grammar: three levels, no empty roots, no marks eaten.
#include "commands/core/CommandFileModel.h"
#include "commands/core/CommandFileStore.h"

#include <gtest/gtest.h>

using namespace cmdfile;

TEST(StockBaseFile, ParsesIntoGroupsOfCommands) {
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(QUVA_SOURCE_DIR "/res/ATCommands_Base.txt", bytes, nullptr));
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.find('\0'), std::string::npos);
    // Every line ends CR LF.
    for (size_t p = bytes.find('\n'); p != std::string::npos; p = bytes.find('\n', p + 1))
        ASSERT_TRUE(p > 0 && bytes[p - 1] == '\r') << "bare LF at byte " << p;

    std::vector<BaseLine> lines = ParseBaseFile(bytes);
    int roots = 0, commands = 0;
    bool inGroup = false;
    for (const BaseLine& l : lines) {
        EXPECT_FALSE(l.text.empty());
        EXPECT_FALSE(l.disabled || l.italic) << l.text;
        if (l.level == 1) {
            ++roots;
            inGroup = false;
        }
        if (l.level == 2) inGroup = true;
        if (l.level == 3) {
            ++commands;
            // A level-3 line with no level-2 item before it would land at the top level.
            EXPECT_TRUE(inGroup) << l.text;
            EXPECT_TRUE(l.text.rfind("AT", 0) == 0) << l.text;
        }
    }
    EXPECT_GE(roots, 5);
    EXPECT_GE(commands, 40);
    EXPECT_EQ(lines.front().level, 1);
}
