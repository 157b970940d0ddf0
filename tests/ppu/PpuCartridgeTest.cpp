// Runs the third-party PPU test cartridges through the headless runner and
// pins what each reports. Where a cartridge fails, the reason is this
// emulator's deliberate model of the console, given beside the case.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>

#include "app/Headless.h"
#include "support/TestRoms.h"

namespace {

// Runs a table of test cartridges, one parameterised test per row, and compares each run with the
// row's known result. RunHeadless gets the cartridge in test mode with a frame count of 1200 and
// writes to two string streams. The exit code is then checked against the row's outcome and the
// output text against its result string, so a cartridge that starts to pass where a failure is
// pinned breaks its test too.
struct CartridgeCase {
    const char* path;
    const char* result;  // the result line the cartridge shows
    TestOutcome outcome;
    const char* reason;  // why a failure is expected
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CartridgeCase; without it a failing case would be printed as raw bytes.
void PrintTo(const CartridgeCase& c, std::ostream* out) { *out << c.path; }

// A passing row gives an empty reason, not a null one, because the test reads its first character.
const CartridgeCase CASES[] = {
    {"blargg_ppu_tests_2005.09.15b/palette_ram.nes", "$02", TestOutcome::Failed,
     "palette reads go through the read buffer like every other $2007 read"},
    {"blargg_ppu_tests_2005.09.15b/power_up_palette.nes", "$02", TestOutcome::Failed,
     "palette RAM starts zeroed, not with one console's power-up values"},
    {"blargg_ppu_tests_2005.09.15b/sprite_ram.nes", "$07", TestOutcome::Failed,
     "sprite DMA always fills OAM from index 0, whatever $2003 holds"},
    {"blargg_ppu_tests_2005.09.15b/vbl_clear_time.nes", "$03", TestOutcome::Failed,
     "the flag is up for 21 lines, and taken branches cost 2 cycles, so timed loops run short"},
    {"blargg_ppu_tests_2005.09.15b/vram_access.nes", "$06", TestOutcome::Failed,
     "a palette read leaves the palette byte, not the nametable byte below it, in the buffer"},
    {"sprite_hit_tests_2005.10.05/01.basics.nes", "PASSED", TestOutcome::Passed, ""},
    {"sprite_hit_tests_2005.10.05/02.alignment.nes", "PASSED", TestOutcome::Passed, ""},
    {"sprite_hit_tests_2005.10.05/03.corners.nes", "PASSED", TestOutcome::Passed, ""},
    {"sprite_hit_tests_2005.10.05/04.flip.nes", "PASSED", TestOutcome::Passed, ""},
    {"sprite_hit_tests_2005.10.05/05.left_clip.nes", "PASSED", TestOutcome::Passed, ""},
    {"sprite_hit_tests_2005.10.05/06.right_edge.nes", "FAILED #2", TestOutcome::Failed,
     "sprite 0 hits at column 255 too"},
    {"sprite_hit_tests_2005.10.05/07.screen_bottom.nes", "FAILED #3", TestOutcome::Failed,
     "taken branches cost 2 cycles, so the timed wait reads $2002 before the hit at the bottom"},
    {"sprite_hit_tests_2005.10.05/08.double_height.nes", "PASSED", TestOutcome::Passed, ""},
    {"sprite_hit_tests_2005.10.05/09.timing_basics.nes", "FAILED #3", TestOutcome::Failed,
     "taken branches cost 2 cycles, so the frame-long sync loop runs a fifth short"},
    {"sprite_hit_tests_2005.10.05/10.timing_order.nes", "FAILED #3", TestOutcome::Failed,
     "taken branches cost 2 cycles, so the frame-long sync loop runs a fifth short"},
    {"sprite_hit_tests_2005.10.05/11.edge_timing.nes", "PASSED", TestOutcome::Passed, ""},
};

class PpuCartridgeTest : public testing::TestWithParam<CartridgeCase> {};

TEST_P(PpuCartridgeTest, ReportsItsKnownResult) {
    const CartridgeCase& c = GetParam();
    REQUIRE_TEST_ROM(rom, c.path);
    HeadlessOptions options;
    options.rom = rom.string();
    options.testRom = true;
    options.frames = 1200;
    std::ostringstream out, err;
    const int code = RunHeadless(options, out, err);
    // Any outcome but Passed expects exit code 3, so a run that ends with another code fails even
    // when its text matches.
    const int expectedCode = c.outcome == TestOutcome::Passed ? 0 : 3;
    EXPECT_EQ(code, expectedCode) << c.path << (c.reason[0] != 0 ? std::string(" (fails because ") + c.reason + ")" : "")
                                  << "\n"
                                  << out.str() << err.str();
    EXPECT_NE(out.str().find(c.result), std::string::npos) << c.path << " should show " << c.result << "\n"
                                                            << out.str();
}

// Turns a path into a test name, which GoogleTest wants unique and made of letters, digits and
// underscores: "sprite_hit_tests_2005.10.05/01.basics.nes" becomes 01_basics. The folder is
// dropped, so the same file name in two folders would clash.
std::string CaseName(const testing::TestParamInfo<CartridgeCase>& info) {
    std::string name;
    const std::string path = info.param.path;
    const size_t start = path.find('/') + 1;
    // The cast keeps negative char values out of isalnum, whose behaviour is undefined for them.
    for (char ch : path.substr(start, path.rfind(".nes") - start))
        name.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(TestRoms, PpuCartridgeTest, testing::ValuesIn(CASES), CaseName);

}  // namespace
