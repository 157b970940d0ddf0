// Runs every third-party test cartridge with the headless runner's test-rom
// rules and compares each outcome with the checked-in expectations, and pins
// the picture and sound of the demo cartridges.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/Headless.h"
#include "support/TestRoms.h"

namespace {

// Two tab-separated tables drive the tests: each row of expected.tsv or golden.tsv that has at
// least four fields becomes one parameterized test, which runs a cartridge through RunHeadless and
// judges its exit code and captured text. A further test walks the cartridge directory and demands
// that each .nes file there is named in one of the tables. Blank lines and lines starting with '#'
// are skipped, and a table that can't be opened reads as an empty one.
std::vector<std::vector<std::string>> ReadTable(const char* name) {
    std::ifstream file(std::string(VARNIX_SOURCE_DIR) + "/tests/conformance/" + name);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream stream(line);
        std::string field;
        while (std::getline(stream, field, '\t')) fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

struct Expectation {
    std::string cartridge;
    int frames;
    std::string outcome;  // passed, failed or none
    std::string report;   // text the report must contain ("-" for none)
    std::string reason;
};

// GoogleTest finds this overload by argument-dependent lookup and names the parameter by its
// cartridge instead of dumping the struct's bytes.
void PrintTo(const Expectation& e, std::ostream* out) { *out << e.cartridge; }

std::vector<Expectation> Expectations() {
    std::vector<Expectation> result;
    for (const auto& row : ReadTable("expected.tsv")) {
        if (row.size() < 4) continue;
        // A "-" turns into an empty string, which find() locates in any report, so the report
        // check then passes whatever was printed. The fifth field is optional; std::stoi throws if
        // the second doesn't start with a number.
        result.push_back({row[0], std::stoi(row[1]), row[2], row[3] == "-" ? "" : row[3], row.size() > 4 ? row[4] : ""});
    }
    return result;
}

// GoogleTest accepts only letters, digits and underscores here, so "cpu/a-1.nes" becomes
// "cpu_a_1_nes". Names must also be unique, so two paths may not differ in punctuation alone.
std::string TestName(const testing::TestParamInfo<Expectation>& info) {
    std::string name;
    for (char c : info.param.cartridge) name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return name;
}

class ConformanceTest : public testing::TestWithParam<Expectation> {};

TEST_P(ConformanceTest, OutcomeMatchesExpectation) {
    const Expectation& e = GetParam();
    REQUIRE_TEST_ROM(rom, e.cartridge);
    HeadlessOptions options;
    options.rom = rom.string();
    options.testRom = true;
    options.frames = e.frames;
    std::ostringstream out, err;
    const int code = RunHeadless(options, out, err);
    // Exit codes other than 0, 3 and 4 map to "error", a word outside the table's three outcomes,
    // so such a run fails the comparison.
    const std::string outcome = code == 0 ? "passed" : code == 3 ? "failed" : code == 4 ? "none" : "error";
    EXPECT_EQ(outcome, e.outcome) << e.cartridge << (e.reason.empty() ? "" : " (expected because: " + e.reason + ")")
                                  << "\nreport:\n"
                                  << out.str() << err.str();
    EXPECT_NE(out.str().find(e.report), std::string::npos) << e.cartridge << " report:\n" << out.str();
}

INSTANTIATE_TEST_SUITE_P(TestRoms, ConformanceTest, testing::ValuesIn(Expectations()), TestName);

TEST(ConformanceTableTest, EveryTestCartridgeHasAnExpectation) {
    const std::filesystem::path root = TestRomsDirectory();
    if (!std::filesystem::exists(root)) GTEST_SKIP() << "test cartridges not found at " << root;
    std::set<std::string> listed;
    for (const Expectation& e : Expectations()) listed.insert(e.cartridge);
    for (const auto& row : ReadTable("golden.tsv"))
        if (!row.empty()) listed.insert(row[0]);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".nes") continue;
        // Forward slashes on every platform, so that the path can equal the table's first field.
        const std::string relative = std::filesystem::relative(entry.path(), root).generic_string();
        EXPECT_TRUE(listed.count(relative)) << relative << " is in neither expected.tsv nor golden.tsv";
    }
}

struct Golden {
    std::string cartridge;
    int frames;
    std::string press;
    std::string hash;
};

void PrintTo(const Golden& g, std::ostream* out) { *out << g.cartridge; }

std::vector<Golden> Goldens() {
    std::vector<Golden> result;
    for (const auto& row : ReadTable("golden.tsv")) {
        if (row.size() < 4) continue;
        result.push_back({row[0], std::stoi(row[1]), row[2] == "-" ? "" : row[2], row[3]});
    }
    return result;
}

class GoldenTest : public testing::TestWithParam<Golden> {};

TEST_P(GoldenTest, PictureAndSoundHashesAreUnchanged) {
    const Golden& g = GetParam();
    std::filesystem::path rom = TestRomsDirectory() / g.cartridge;
    // The six-character prefix "build:" selects a cartridge from the build tree: "build:demo.nes"
    // is looked up as demo.nes under VARNIX_BINARY_DIR.
    if (g.cartridge.rfind("build:", 0) == 0) rom = std::filesystem::path(VARNIX_BINARY_DIR) / g.cartridge.substr(6);
    if (!std::filesystem::exists(rom)) GTEST_SKIP() << rom << " not found";
    HeadlessOptions options;
    options.rom = rom.string();
    options.frames = g.frames;
    options.hash = true;
    std::string error;
    // The script fills options.presses, so it has to be parsed before the run; a malformed one
    // ends the test here.
    ASSERT_TRUE(ParsePressScript(g.press, options.presses, error)) << error;
    std::ostringstream out, err;
    ASSERT_EQ(RunHeadless(options, out, err), 0) << err.str();
    // The whole standard output must be the hash and one newline, so any extra line printed there
    // fails too.
    EXPECT_EQ(out.str(), g.hash + "\n") << g.cartridge << " after " << g.frames << " passes";
}

std::string GoldenName(const testing::TestParamInfo<Golden>& info) {
    std::string name;
    for (char c : info.param.cartridge) name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Demos, GoldenTest, testing::ValuesIn(Goldens()), GoldenName);

}  // namespace
