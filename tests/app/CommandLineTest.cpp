/*
 * Feeds argument lists and press scripts to the parser and compares the structure that comes back,
 * without running the emulator. ParseCommandLine sorts a list into one mode, and the mode decides
 * which other part of the result counts: a desktop path, the headless options or an error text.
 * ParsePressScript is tested alone first and then through --press, so its message can be followed
 * into the usage error. The last test works on real files, because whether two names mean one file
 * depends on the file system.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace {

namespace fs = std::filesystem;
using Mode = CommandLine::Mode;

// The path column is compared only for the desktop and headless modes. A usage error must carry
// some text, but its wording is left open here; help and version rows check the mode alone.
TEST(CommandLineTest, ModesAndPaths) {
    struct Case {
        std::vector<std::string> arguments;
        Mode mode;
        std::string path;  // desktop path or headless ROM
    };
    // A bare "--" ends the options, so the name after it may start with dashes, and a lone "-"
    // counts as a name while "-x" is an unknown option. Quotes stay part of the name. --frames is
    // refused without --headless, and neither mode takes two names.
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
        // Used only to label a failing row; the parser gets the vector itself, so the spaces in
        // the label change nothing.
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

// The values all differ, so one stored in the wrong field would show. --hash and --test-rom take
// no value: if either swallowed the next argument, the option after it would be lost.
TEST(CommandLineTest, HeadlessOptionValues) {
    const CommandLine result =
        ParseCommandLine({"--headless", "--frames", "42", "--screenshot", "a.png", "--wav", "a.wav", "--trace",
                          "t.txt", "--hash", "--test-rom", "--press", "1:a", "rom.nes"});
    // Stops here on another mode, since the options read below have a meaning only for a headless
    // run.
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

// A script is a row of steps parted by spaces, each a pass number, a colon and the buttons held
// from then on, joined by plus signs.
TEST(CommandLineTest, PressScript) {
    std::vector<PressStep> steps;
    std::string error;
    ASSERT_TRUE(ParsePressScript("120:start 130: 200:a+right", steps, error)) << error;
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].pass, 120);
    // The eight flags are in joypad order: "start" sets index 3, and "a+right" further down sets 0
    // and 7. A step gives the whole state of the pad, so buttons it leaves out are 0.
    EXPECT_EQ(std::vector<int>(steps[0].buttons, steps[0].buttons + 8), (std::vector<int>{0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(steps[1].pass, 130);
    EXPECT_EQ(std::vector<int>(steps[1].buttons, steps[1].buttons + 8), std::vector<int>(8, 0)) << "empty releases all";
    EXPECT_EQ(std::vector<int>(steps[2].buttons, steps[2].buttons + 8), (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 1}));

    // In turn: no pass number, a pass that is not a number, an unknown button, nothing after the
    // plus, and a negative pass.
    for (const char* bad : {"start", "x:a", "10:jump", "10:a+", "-5:a"}) {
        EXPECT_FALSE(ParsePressScript(bad, steps, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    // An empty script is valid and has no steps; whatever earlier calls left in the vector must be
    // gone.
    EXPECT_TRUE(ParsePressScript("", steps, error));
    EXPECT_TRUE(steps.empty());

    // A step may only come after the passes of the steps before it: out of
    // order it would never be reached as written.
    const struct {
        const char* script;
        // The message quotes the offending step and the pass just before it. In the last row 3 is
        // measured against 9, not 5. The second row shows that an equal pass is refused too:
        // passes must strictly increase.
        const char* named;
    } outOfOrder[] = {{"120:start 100:a", "\"100:a\" comes after pass 120"},
                      {"10:a 20:b 20:", "\"20:\" comes after pass 20"},
                      {"5: 9:a 3:b+up", "\"3:b+up\" comes after pass 9"}};
    for (const auto& c : outOfOrder) {
        EXPECT_FALSE(ParsePressScript(c.script, steps, error)) << c.script;
        EXPECT_NE(error.find(c.named), std::string::npos) << c.script << ": " << error;
        // The same script given as an option must turn the whole command line into a usage error
        // that keeps the script parser's message.
        const CommandLine line = ParseCommandLine({"--headless", "--press", c.script, "rom.nes"});
        EXPECT_EQ(line.mode, Mode::UsageError) << c.script;
        EXPECT_NE(line.error.find(c.named), std::string::npos) << line.error;
    }
}

// An empty name is no file, and an output may not overwrite the cartridge
// or another output; a state may be saved over the one it was loaded from,
// and devices serve any number of outputs.
TEST(CommandLineTest, OutputNamesThatCannotBeMeant) {
    // The process number keeps test programs running at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("varnix_commandline_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string rom = (folder / "game.nes").string();
    std::ofstream(rom) << "x";
    // Joining paths does not simplify them, so the "." stays in the text. Together with the link
    // below this gives three spellings of one file, two of which a plain comparison of strings
    // would miss.
    const std::string viaDots = (folder / "." / "game.nes").string();
    const fs::path link = folder / "link.nes";
    fs::create_symlink(rom, link);
    struct Case {
        std::vector<std::string> options;
        const char* error;  // nullptr: accepted
    };
    // An empty --press is accepted because an empty script is valid. The test creates neither
    // a.png nor s, so clashes between those names must be found before the files exist.
    const Case cases[] = {
        {{"--screenshot", ""}, "--screenshot needs a value"},
        {{"--wav", ""}, "--wav needs a value"},
        {{"--trace", ""}, "--trace needs a value"},
        {{"--sav", ""}, "--sav needs a value"},
        {{"--load-state", ""}, "--load-state needs a value"},
        {{"--save-state", ""}, "--save-state needs a value"},
        {{"--frames", ""}, "--frames needs a value"},
        {{"--press", ""}, nullptr},
        {{"--wav", rom}, "--wav names the cartridge"},
        {{"--trace", viaDots}, "--trace names the cartridge"},
        {{"--sav", link.string()}, "--sav names the cartridge"},
        {{"--save-state", rom}, "--save-state names the cartridge"},
        {{"--screenshot", (folder / "a.png").string(), "--trace", (folder / "a.png").string()},
         "--screenshot and --trace name the same file"},
        {{"--wav", (folder / "s").string(), "--load-state", (folder / "s").string()}, "--wav names the state to load"},
        {{"--load-state", (folder / "s").string(), "--save-state", (folder / "s").string()}, nullptr},
        {{"--wav", "/dev/null", "--trace", "/dev/null", "--screenshot", "/dev/null"}, nullptr},
    };
    for (const Case& c : cases) {
        // Every row is wrapped into an otherwise complete headless command line, so an error can
        // come only from the options under test.
        std::vector<std::string> arguments = {"--headless"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(rom);
        std::string joined;
        for (const std::string& a : c.options) joined += a + " ";
        const CommandLine result = ParseCommandLine(arguments);
        if (c.error == nullptr) {
            EXPECT_EQ(result.mode, Mode::Headless) << joined << result.error;
        } else {
            EXPECT_EQ(result.mode, Mode::UsageError) << joined;
            EXPECT_NE(result.error.find(c.error), std::string::npos) << joined << ": " << result.error;
        }
    }
    // The checks above are EXPECTs, which do not leave the test, so the folder is removed after a
    // failed row too. The link is deleted as a link, without following it.
    fs::remove_all(folder);
}

}  // namespace
