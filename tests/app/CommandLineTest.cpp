#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace {

using Mode = CommandLine::Mode;

TEST(CommandLineTest, ModesAndPaths) {
    struct Case {
        std::vector<std::string> arguments;
        Mode mode;
        std::string path;  // desktop path or headless ROM
    };
    const Case cases[] = {
        {{}, Mode::Desktop, ""},
        {{"game.nes"}, Mode::Desktop, "game.nes"},
        {{"\"quoted name.nes\""}, Mode::Desktop, "\"quoted name.nes\""},
        {{"--", "--odd.nes"}, Mode::Desktop, "--odd.nes"},
        {{"--", "-odd.nes"}, Mode::Desktop, "-odd.nes"},
        {{"-"}, Mode::Desktop, "-"},
        {{"-x", "game.nes"}, Mode::UsageError, ""},
        {{"--headless", "-x", "game.nes"}, Mode::UsageError, ""},
        {{"--help"}, Mode::Help, ""},
        {{"--version"}, Mode::Version, ""},
        {{"--headless", "game.nes"}, Mode::Headless, "game.nes"},
        {{"--headless", "--", "--odd.nes"}, Mode::Headless, "--odd.nes"},
        {{"--headless"}, Mode::UsageError, ""},
        {{"--frames", "10", "game.nes"}, Mode::UsageError, ""},
        {{"--headless", "--frames"}, Mode::UsageError, ""},
        {{"--headless", "--frames", "ten", "game.nes"}, Mode::UsageError, ""},
        {{"--headless", "--frames", "-1", "game.nes"}, Mode::UsageError, ""},
        {{"--headless", "--colour", "game.nes"}, Mode::UsageError, ""},
        {{"--headless", "a.nes", "b.nes"}, Mode::UsageError, ""},
        {{"a.nes", "b.nes"}, Mode::UsageError, ""},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.arguments) joined += a + " ";
        const CommandLine result = ParseCommandLine(c.arguments);
        EXPECT_EQ(result.mode, c.mode) << joined;
        if (c.mode == Mode::Desktop) {
            EXPECT_EQ(result.desktopPath, c.path) << joined;
        } else if (c.mode == Mode::Headless) {
            EXPECT_EQ(result.headless.rom, c.path) << joined;
        } else if (c.mode == Mode::UsageError) {
            EXPECT_FALSE(result.error.empty()) << joined;
        }
    }
}

TEST(CommandLineTest, HeadlessOptionValues) {
    const CommandLine result =
        ParseCommandLine({"--headless", "--frames", "42", "--screenshot", "a.png", "--wav", "a.wav", "--trace",
                          "t.txt", "--hash", "--test-rom", "--press", "1:a", "rom.nes"});
    ASSERT_EQ(result.mode, Mode::Headless);
    const HeadlessOptions& o = result.headless;
    EXPECT_EQ(o.frames, 42);
    EXPECT_EQ(o.screenshot, "a.png");
    EXPECT_EQ(o.wav, "a.wav");
    EXPECT_EQ(o.trace, "t.txt");
    EXPECT_TRUE(o.hash);
    EXPECT_TRUE(o.testRom);
    EXPECT_EQ(o.presses.size(), 1u);
    EXPECT_EQ(ParseCommandLine({"--headless", "rom.nes"}).headless.frames, 600) << "default pass count";
}

TEST(CommandLineTest, PressScript) {
    std::vector<PressStep> steps;
    std::string error;
    ASSERT_TRUE(ParsePressScript("120:start 130: 200:a+right", steps, error)) << error;
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].pass, 120);
    EXPECT_EQ(std::vector<int>(steps[0].buttons, steps[0].buttons + 8), (std::vector<int>{0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(steps[1].pass, 130);
    EXPECT_EQ(std::vector<int>(steps[1].buttons, steps[1].buttons + 8), std::vector<int>(8, 0)) << "empty releases all";
    EXPECT_EQ(std::vector<int>(steps[2].buttons, steps[2].buttons + 8), (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 1}));

    for (const char* bad : {"start", "x:a", "10:jump", "10:a+", "-5:a"}) {
        EXPECT_FALSE(ParsePressScript(bad, steps, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    EXPECT_TRUE(ParsePressScript("", steps, error));
    EXPECT_TRUE(steps.empty());
}

}  // namespace
