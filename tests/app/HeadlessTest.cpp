#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Headless.h"
#include "app/Log.h"
#include "app/Program.h"
#include "apu/WavReader.h"

namespace {

namespace fs = std::filesystem;

// A mapper-0 image with 8 KB of battery RAM at $6000, 16 KB of program at
// $C000 (reset vector at its start) and 8 KB of blank character ROM.
class RomImage {
public:
    // Starts with SEI and a write of 0 to $2000: the frame interrupt and the
    // vertical-blank NMI are both enabled after reset.
    RomImage() : m_program(16384, 0xEA) { Bytes({0x78}).Store(0x2000, 0); }

    RomImage& Bytes(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) m_program[m_size++] = b;
        return *this;
    }
    // STA absolute of an immediate value.
    RomImage& Store(uint16_t address, uint8_t value) {
        return Bytes({0xA9, value, 0x8D, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8)});
    }
    // Draws `text` into the first nametable from row 2, column 0, each
    // character `shift` below its code (a font that starts at the blank).
    RomImage& Screen(const std::string& text, int shift = 0) {
        Store(0x2006, 0x20).Store(0x2006, 0x40);
        for (char c : text) Store(0x2007, static_cast<uint8_t>(c - shift));
        return *this;
    }
    RomImage& Signature() { return Store(0x6001, 0xDE).Store(0x6002, 0xB0).Store(0x6003, 0x61); }
    RomImage& Text(const std::string& text) {
        uint16_t address = 0x6004;
        for (char c : text) Store(address++, static_cast<uint8_t>(c));
        return Store(address, 0);
    }
    uint16_t Here() const { return static_cast<uint16_t>(0xC000 + m_size); }
    RomImage& LoopForever() {
        const uint16_t here = Here();
        return Bytes({0x4C, static_cast<uint8_t>(here), static_cast<uint8_t>(here >> 8)});
    }

    fs::path Write(const std::string& name) {
        m_program[0x3FFC] = 0x00;
        m_program[0x3FFD] = 0xC0;
        std::vector<uint8_t> file = {'N', 'E', 'S', 0x1A, 1, 1, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        file.insert(file.end(), m_program.begin(), m_program.end());
        file.resize(file.size() + 8192, 0);
        const fs::path path = fs::temp_directory_path() / ("varnix_headless_" + name + ".nes");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                    static_cast<std::streamsize>(file.size()));
        return path;
    }

private:
    std::vector<uint8_t> m_program;
    size_t m_size = 0;
};

struct Result {
    int code;
    std::string out, err;
};

Result RunVarnix(const std::vector<std::string>& arguments) {
    std::ostringstream out, err;
    const int code = RunProgram(arguments, out, err, nullptr);
    return {code, out.str(), err.str()};
}

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(HeadlessTest, TestRomOutcomesFromTheStatusByte) {
    struct Case {
        const char* name;
        uint8_t status;
        int code;
        const char* firstLine;
    };
    const Case cases[] = {{"passes", 0x00, 0, "passed"}, {"fails", 0x03, 3, "failed"}, {"running", 0x80, 4, "no result"}};
    for (const Case& c : cases) {
        const fs::path rom = RomImage().Signature().Text("Hi there").Store(0x6000, c.status).LoopForever().Write(c.name);
        const Result r = RunVarnix({"--headless", "--test-rom", "--frames", "30", rom.string()});
        EXPECT_EQ(r.code, c.code) << c.name << r.err;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.firstLine) << c.name;
        EXPECT_NE(r.out.find("Hi there"), std::string::npos) << c.name << ": " << r.out;
    }
}

TEST(HeadlessTest, ResetRequestIsHonouredAfterADelay) {
    // Counts its starts in RAM, which survives a reset; asks for a reset on
    // the first start and passes on the second.
    RomImage image;
    image.Signature().Bytes({0xE6, 0x10, 0xA5, 0x10, 0xC9, 0x02});  // INC $10; LDA $10; CMP #2
    image.Bytes({0xB0, 0x08});                                       // BCS +8 (to the pass)
    image.Store(0x6000, 0x81).LoopForever();                         // 5 + 3 bytes
    image.Text("second start").Store(0x6000, 0x00).LoopForever();
    const Result r = RunVarnix({"--headless", "--test-rom", "--frames", "60", image.Write("reset").string()});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("second start"), std::string::npos) << r.out;
}

TEST(HeadlessTest, ResetRequestLeftInMemoryAsksOnlyOnce) {
    // The second start leaves the $81 of the first in $6000 while it waits
    // 30 frames, then reports how many starts there were (0 = two).
    RomImage image;
    image.Signature().Bytes({0xE6, 0x10, 0xA5, 0x10, 0xC9, 0x02});  // INC $10; LDA $10; CMP #2
    image.Bytes({0xB0, 0x08});                                       // BCS +8
    image.Store(0x6000, 0x81).LoopForever();
    image.Bytes({0xA0, 30});                                   // LDY #30
    image.Bytes({0x2C, 0x02, 0x20, 0x10, 0xFB, 0x88, 0xD0, 0xF8});  // frame: BIT $2002; BPL frame; DEY; BNE frame
    image.Text("counted starts");
    image.Bytes({0xA5, 0x10, 0x38, 0xE9, 0x02, 0x8D, 0x00, 0x60}).LoopForever();  // LDA $10; SEC; SBC #2; STA $6000
    const Result r = RunVarnix({"--headless", "--test-rom", "--frames", "120", image.Write("reset_once").string()});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("counted starts"), std::string::npos) << r.out;
}

// A cartridge without the $6000 protocol that asks on screen gets its reset
// once, after the delay; results drawn in a font shifted from ASCII are read.
TEST(HeadlessTest, ResetAskedForOnScreenAndShiftedFonts) {
    RomImage image;
    image.Bytes({0xE6, 0x10, 0xA5, 0x10, 0xC9, 0x02});  // INC $10; LDA $10; CMP #2
    // BCS over the first start's code: two address writes and eleven
    // characters of five bytes each, and the loop's three.
    image.Bytes({0xB0, 2 * 5 + 11 * 5 + 3});
    image.Screen("Press RESET").LoopForever();
    image.Screen("Passed     ", 0x20).LoopForever();
    const Result r = RunVarnix({"--headless", "--test-rom", "--frames", "120", image.Write("screen_reset").string()});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "passed") << r.out;
    EXPECT_NE(r.out.find("Passed"), std::string::npos) << "the shifted font read as drawn: " << r.out;
}

// On-screen reports: a lone code, a row of values, the words, and a
// failure whose code is not drawn yet.
TEST(HeadlessTest, ScreenTextJudgements) {
    struct Case {
        const char* text;
        bool finished;
        TestOutcome outcome;
    };
    const Case cases[] = {
        {"  $01\n", false, TestOutcome::Passed},
        {"  $02\n", false, TestOutcome::Failed},
        {"$00 $12 $34 $01\n", false, TestOutcome::Failed},
        {"$01\n$01\n", false, TestOutcome::Failed},
        {"  SPRITE HIT BASICS\n  PASSED\n", false, TestOutcome::Passed},
        {"  BRANCH TIMING BASICS\n  FAILED:\n", false, TestOutcome::None},
        {"  BRANCH TIMING BASICS\n  FAILED: #5\n", false, TestOutcome::Failed},
        {"  BRANCH TIMING BASICS\n  FAILED:\n", true, TestOutcome::Failed},
        {"Test 1 ok\nAll tests complete\n", false, TestOutcome::Passed},
        {"Test 1 failed 3\nAll tests complete\n", false, TestOutcome::Failed},
        {"  RUNNING\n", true, TestOutcome::None},
        {" LDA abs,x\n cpu_dummy_reads\n Error 3\n", false, TestOutcome::Failed},
        {"      ERROR\n", false, TestOutcome::Failed},
        {" An error here would show\n", true, TestOutcome::None},
        {" Errors: none\n", true, TestOutcome::None},
        {" 0ASSED\n", true, TestOutcome::None},
        {" Passed\n", false, TestOutcome::Passed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JudgeScreenText(c.text, c.finished), c.outcome) << c.text << (c.finished ? " (finished)" : "");
    }
}

TEST(HeadlessTest, PressScriptHoldsJoypadButtons) {
    // Passes once START reads as pressed.
    RomImage image;
    image.Signature().Text("").Store(0x6000, 0x80);
    const uint16_t poll = image.Here();
    image.Store(0x4016, 1).Store(0x4016, 0);
    image.Bytes({0xAD, 0x16, 0x40, 0xAD, 0x16, 0x40, 0xAD, 0x16, 0x40, 0xAD, 0x16, 0x40});  // read A, B, Select, Start
    image.Bytes({0x29, 0x01, 0xD0, 0x03});                                                // AND #1; BNE +3
    image.Bytes({0x4C, static_cast<uint8_t>(poll), static_cast<uint8_t>(poll >> 8)});
    image.Store(0x6000, 0x00).LoopForever();
    const fs::path rom = image.Write("press");
    EXPECT_EQ(RunVarnix({"--headless", "--test-rom", "--frames", "20", rom.string()}).code, 4);
    EXPECT_EQ(RunVarnix({"--headless", "--test-rom", "--frames", "20", "--press", "10:a 15:start", rom.string()}).code, 0);
    EXPECT_EQ(RunVarnix({"--headless", "--test-rom", "--frames", "20", "--press", "10:start+a 11:", rom.string()}).code, 0)
        << "held from pass 10 on, even for one pass";
    EXPECT_EQ(RunVarnix({"--headless", "--test-rom", "--frames", "20", "--press", "30:start", rom.string()}).code, 4);
}

TEST(HeadlessTest, OutputFiles) {
    const fs::path rom = RomImage().LoopForever().Write("outputs");
    const fs::path dir = fs::temp_directory_path();
    const fs::path png = dir / "varnix_headless.png", wav = dir / "varnix_headless.wav",
                   trace = dir / "varnix_headless_trace.txt";
    const Result r = RunVarnix({"--headless", "--frames", "10", "--screenshot", png.string(), "--wav", wav.string(),
                          "--trace", trace.string(), "--hash", rom.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    unsigned long long picture = 0, audio = 0;
    char end = 0;
    EXPECT_EQ(std::sscanf(r.out.c_str(), "picture %16llx audio %16llx%c", &picture, &audio, &end), 3) << r.out;
    EXPECT_EQ(r.out.size(), std::string("picture  audio \n").size() + 32) << r.out;

    const std::string pngBytes = ReadFile(png);
    ASSERT_GE(pngBytes.size(), 24u);
    EXPECT_EQ(pngBytes.substr(1, 3), "PNG");
    EXPECT_EQ(pngBytes.substr(16, 8), std::string("\0\0\1\0\0\0\0\xF0", 8)) << "256 x 240";

    const std::string wavBytes = ReadFile(wav);
    ASSERT_GE(wavBytes.size(), 44u);
    EXPECT_EQ(wavBytes.substr(0, 4), "RIFF");
    EXPECT_EQ(wavBytes.substr(8, 4), "WAVE");
    EXPECT_EQ(wavBytes.substr(24, 4), std::string("\x80\xBB\0\0", 4)) << "48000 samples per second";
    EXPECT_EQ(wavBytes.substr(34, 2), std::string("\x10\0", 2)) << "16 bits";
    // Ten passes of a sixtieth of a second each, paced against the virtual
    // clock, after the 20 ms lead; two bytes a sample.
    EXPECT_NEAR(static_cast<double>(wavBytes.size() - 44), 2 * (48000.0 / 6 + 960), 200);

    std::ifstream traceFile(trace);
    std::string first;
    std::getline(traceFile, first);
    EXPECT_EQ(first, "C000  78        A:00 X:00 Y:00 P:24 SP:FD") << "the reset state and the JMP to itself";
}

TEST(HeadlessTest, SameRunSameHash) {
    const fs::path rom = RomImage().Store(0x4015, 0x01).Store(0x4000, 0xBF).Store(0x4002, 0x80).Store(0x4003, 0x01)
                             .LoopForever().Write("tone");
    const Result a = RunVarnix({"--headless", "--frames", "20", "--hash", rom.string()});
    const Result b = RunVarnix({"--headless", "--frames", "20", "--hash", rom.string()});
    const Result shorter = RunVarnix({"--headless", "--frames", "19", "--hash", rom.string()});
    EXPECT_EQ(a.out, b.out);
    EXPECT_NE(a.out.substr(30), shorter.out.substr(30)) << "the audio hash covers the whole stream";
}

TEST(HeadlessTest, RefusalsAndUsage) {
    auto write = [](const std::string& name, std::vector<uint8_t> bytes) {
        const fs::path path = fs::temp_directory_path() / ("varnix_headless_" + name + ".nes");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    };
    std::vector<uint8_t> mapper6 = {'N', 'E', 'S', 0x1A, 1, 0, 0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    mapper6.resize(16 + 16384, 0);
    const fs::path rom = write("mapper6", mapper6);
    std::vector<uint8_t> cut = mapper6;
    cut[6] = 0x00;
    cut.resize(16 + 1000);
    const fs::path shortRom = write("short", cut);
    const fs::path notInes = write("text", {'h', 'e', 'l', 'l', 'o', '\n'});
    const fs::path empty = write("empty", {});
    struct Case {
        std::vector<std::string> arguments;
        int code;
        const char* outText;
        const char* errText;
    };
    const Case cases[] = {
        {{"--headless", rom.string()}, 1, "", "This cartridge is not supported.\nMapper 6 is not supported.\n"},
        {{"--headless", "/nonexistent/game.nes"}, 1, "", "This cartridge is not supported.\nThe file does not exist.\n"},
        {{"--headless", shortRom.string()},
         1,
         "",
         "This cartridge is not supported.\nThe file holds 1016 of the 16400 bytes its header announces.\n"},
        {{"--headless", notInes.string()}, 1, "", "This cartridge is not supported.\nThis is not an iNES file.\n"},
        {{"--headless", empty.string()}, 1, "", "This cartridge is not supported.\nThe file is empty.\n"},
        {{"--help"}, 0, "Usage: varnix", ""},
        {{"--help"}, 0, "  5  an output file could not be written", ""},
        {{"--help"}, 0, "  6  the state to load was refused (--load-state)", ""},
        {{"--headless", "-x", rom.string()}, 2, "", "varnix: unknown option -x"},
        {{"-x"}, 2, "", "varnix: unknown option -x"},
        {{"--version"}, 0, "Varnix, Version 0.9", ""},
        {{"--headless", "--frames", "x", rom.string()}, 2, "", "Usage: varnix"},
        {{"--frames", "1", rom.string()}, 2, "", "Usage: varnix"},
        {{rom.string()}, 2, "", "no desktop window"},
    };
    for (const Case& c : cases) {
        const Result r = RunVarnix(c.arguments);
        EXPECT_EQ(r.code, c.code) << c.arguments.front();
        EXPECT_NE(r.out.find(c.outText), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.errText), std::string::npos) << r.err;
    }
}

// A small tmpfs mounted for one test (root with the right to mount only;
// tests that need one skip otherwise).
class ScratchMount {
public:
    ScratchMount(const std::string& name, const char* size) : m_dir(fs::temp_directory_path() / name) {
        fs::create_directories(m_dir);
        m_mounted = mount("tmpfs", m_dir.c_str(), "tmpfs", 0, size) == 0;
    }
    ~ScratchMount() {
        if (m_mounted) umount2(m_dir.c_str(), MNT_DETACH);
        std::error_code ignored;
        fs::remove(m_dir, ignored);
    }
    bool Mounted() const { return m_mounted; }
    // From here on nothing can be created or changed in the folder.
    bool MakeReadOnly() { return mount(nullptr, m_dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }
    const fs::path& Dir() const { return m_dir; }

private:
    fs::path m_dir;
    bool m_mounted = false;
};

// Every output fails the same way whatever the cause: one line naming the
// file and the reason, exit 5, an earlier file of that name untouched and no
// temporary file left beside it.
TEST(HeadlessTest, OutputFailuresNameTheFileAndKeepTheEarlierOne) {
    const fs::path rom = RomImage().Store(0x4015, 0x01).Store(0x4000, 0xBF).Store(0x4002, 0x80).Store(0x4003, 0x01)
                             .LoopForever().Write("failures");
    ScratchMount full("varnix_headless_full", "size=64k");
    ScratchMount readOnly("varnix_headless_readonly", "size=64k");
    for (ScratchMount* mounted : {&full, &readOnly}) {
        if (!mounted->Mounted()) continue;
        for (const char* name : {"out.png", "out.wav", "out.txt"}) std::ofstream(mounted->Dir() / name) << "earlier";
    }
    if (readOnly.Mounted()) readOnly.MakeReadOnly();
    if (full.Mounted()) {
        // Takes every block that is left.
        std::FILE* filler = std::fopen((full.Dir() / "filler").c_str(), "wb");
        const std::vector<char> block(512, 'x');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
        }
        std::fclose(filler);
    }
    const fs::path inTheWay = fs::temp_directory_path() / "varnix_headless_in_the_way";
    fs::create_directories(inTheWay / "out.png");
    fs::create_directories(inTheWay / "out.wav");
    fs::create_directories(inTheWay / "out.txt");
    // A full device of its own, never the one in /dev: a fault that renamed
    // over it must not cost the machine its device.
    const fs::path deviceDir = fs::temp_directory_path() / "varnix_headless_device";
    fs::remove_all(deviceDir);
    fs::create_directories(deviceDir);
    const fs::path fullDevice = deviceDir / "full";
    const bool haveDevice = mknod(fullDevice.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;

    struct Place {
        const char* name;
        fs::path dir;  // empty: the file is the full device itself
        bool available;
        const char* reason;
        bool hasEarlierFile;
        size_t entries;  // what the folder holds before and after
    };
    const Place places[] = {
        {"a full device", {}, haveDevice, "No space left on device", false, 0},
        {"a read-only folder", readOnly.Dir(), readOnly.Mounted(), "Read-only file system", true, 3},
        {"a folder in the way", inTheWay, true, "Is a directory", false, 3},
        {"a full disk", full.Dir(), full.Mounted(), "No space left on device", true, 4},
    };
    struct Output {
        const char* option;
        const char* file;
        int frames;
    };
    const Output outputs[] = {{"--screenshot", "out.png", 2}, {"--wav", "out.wav", 20}, {"--trace", "out.txt", 2}};
    for (const Place& place : places) {
        if (!place.available) {
            std::printf("(skipped %s: cannot make it here)\n", place.name);
            continue;
        }
        for (const Output& output : outputs) {
            const fs::path target = place.dir.empty() ? fullDevice : place.dir / output.file;
            const Result r = RunVarnix({"--headless", "--frames", std::to_string(output.frames), output.option,
                                        target.string(), rom.string()});
            const std::string what = std::string(output.option) + " on " + place.name;
            EXPECT_EQ(r.code, 5) << what;
            EXPECT_EQ(r.err, "Cannot write " + target.string() + ": " + place.reason + "\n") << what;
            if (place.dir.empty()) {
                EXPECT_EQ(fs::status(fullDevice).type(), fs::file_type::character) << what << ": the device stays";
                continue;
            }
            if (place.hasEarlierFile) {
                EXPECT_EQ(ReadFile(target), "earlier") << what;
            }
            size_t entries = 0;
            for (const auto& entry : fs::directory_iterator(place.dir)) {
                EXPECT_NE(entry.path().filename().string().front(), '.') << what << ": left " << entry.path();
                ++entries;
            }
            EXPECT_EQ(entries, place.entries) << what;
        }
    }
    fs::remove_all(inTheWay);
    fs::remove_all(deviceDir);
}

TEST(HeadlessTest, RefusedCartridgeWritesNothing) {
    std::vector<uint8_t> mapper2 = {'N', 'E', 'S', 0x1A, 1, 0, 0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    mapper2.resize(16 + 16384, 0);
    const fs::path rom = fs::temp_directory_path() / "varnix_headless_refused.nes";  // mapper 6
    std::ofstream(rom, std::ios::binary).write(reinterpret_cast<const char*>(mapper2.data()),
                                               static_cast<std::streamsize>(mapper2.size()));
    const fs::path dir = fs::temp_directory_path() / "varnix_headless_refused";
    fs::create_directories(dir);
    std::ofstream(dir / "trace.txt") << "earlier";
    const Result r = RunVarnix({"--headless", "--trace", (dir / "trace.txt").string(), "--wav",
                                (dir / "out.wav").string(), "--screenshot", (dir / "out.png").string(), rom.string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(ReadFile(dir / "trace.txt") == "earlier") << "an existing trace is not emptied";
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
    EXPECT_FALSE(fs::exists(dir / "out.png"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

// A stop signal during a long run ends it after the pass under way, with
// every output complete: the WAV's header matches its length, the trace
// ends with a whole line.
TEST(HeadlessTest, StopSignalsFinishThePassAndWriteTheOutputs) {
    const fs::path rom = RomImage().Store(0x4015, 0x01).Store(0x4000, 0xBF).Store(0x4002, 0x80).Store(0x4003, 0x01)
                             .LoopForever().Write("signals");
    const fs::path dir = fs::temp_directory_path();
    const struct {
        int signal;
        int code;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& c : cases) {
        // Named by the process, so that runs side by side (other checkouts'
        // suites on one machine) keep out of each other's files.
        const std::string stem = "varnix_signal_" + std::to_string(getpid());
        const fs::path wav = dir / (stem + ".wav"), trace = dir / (stem + ".txt"), png = dir / (stem + ".png");
        fs::remove(wav);
        fs::remove(trace);
        fs::remove(png);
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            kill(getpid(), c.signal);
        });
        const Result r = RunVarnix({"--headless", "--frames", "2147483647", "--wav", wav.string(), "--trace",
                                    trace.string(), "--screenshot", png.string(), "--hash", rom.string()});
        stopper.join();
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.out.rfind("picture ", 0), 0u) << r.out;
        const std::string wavBytes = ReadFile(wav);
        ASSERT_GT(wavBytes.size(), 44u + 441u) << "more than the lead of silence";
        const auto size = static_cast<uint32_t>(static_cast<uint8_t>(wavBytes[40]) |
                                                static_cast<uint8_t>(wavBytes[41]) << 8 |
                                                static_cast<uint8_t>(wavBytes[42]) << 16 |
                                                static_cast<uint32_t>(static_cast<uint8_t>(wavBytes[43])) << 24);
        EXPECT_EQ(wavBytes.size(), 44u + size + (size & 1)) << "the header promises what the file holds";
        const std::string traceText = ReadFile(trace);
        ASSERT_FALSE(traceText.empty());
        EXPECT_EQ(traceText.back(), '\n') << "no line cut short";
        EXPECT_EQ(ReadFile(png).substr(1, 3), "PNG");
        fs::remove(wav);
        fs::remove(trace);
        fs::remove(png);
    }
}

TEST(HeadlessTest, BatteryRamOnlyWithSav) {
    // Copies $6010 to $6011, then stores $77 at $6010: a second run shows
    // what the first one left.
    RomImage image;
    image.Bytes({0xAD, 0x10, 0x60, 0x8D, 0x11, 0x60}).Store(0x6010, 0x77).LoopForever();
    const fs::path rom = image.Write("battery");
    const fs::path beside = fs::temp_directory_path() / "varnix_headless_battery.sav";
    const fs::path sav = fs::temp_directory_path() / "varnix_headless_named.sav";
    fs::remove(beside);
    fs::remove(sav);

    ASSERT_EQ(RunVarnix({"--headless", "--frames", "5", rom.string()}).code, 0);
    EXPECT_FALSE(fs::exists(beside)) << "no file without --sav";
    for (int run = 0; run < 2; ++run) {
        const Result r = RunVarnix({"--headless", "--frames", "5", "--sav", sav.string(), rom.string()});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string bytes = ReadFile(sav);
        ASSERT_EQ(bytes.size(), 8192u);
        EXPECT_EQ(static_cast<uint8_t>(bytes[0x10]), 0x77);
        EXPECT_EQ(static_cast<uint8_t>(bytes[0x11]), run == 0 ? 0x00 : 0x77) << "run " << run;
    }
    EXPECT_FALSE(fs::exists(beside));

    // A file that cannot hold the RAM is neither read nor written, and the
    // run says why.
    std::ofstream(sav, std::ios::binary | std::ios::trunc) << "short";
    const fs::path folder = fs::temp_directory_path() / "varnix_headless_folder.sav";
    fs::create_directories(folder);
    const fs::path fifo = fs::temp_directory_path() / ("varnix_headless_" + std::to_string(getpid()) + ".sav");
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const struct {
        fs::path file;
        const char* reason;
    } leftAlone[] = {
        {sav, "it holds 5 bytes, not the 8192 of the battery RAM"},
        {folder, "it is a folder"},
        {fifo, "it is not a regular file"},
        {"/dev/null", "it is not a regular file"},
    };
    for (const auto& c : leftAlone) {
        const Result r = RunVarnix({"--headless", "--frames", "5", "--sav", c.file.string(), rom.string()});
        EXPECT_EQ(r.code, 0) << c.reason;
        EXPECT_EQ(r.err, "Nothing is kept in " + c.file.string() + ": " + c.reason + "; it is left alone.\n");
    }
    EXPECT_EQ(ReadFile(sav), "short");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_fifo(fifo));
    fs::remove(folder);
    fs::remove(fifo);
    // Without a battery there is nothing to keep, which is said.
    std::vector<uint8_t> plain = {'N', 'E', 'S', 0x1A, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    plain.resize(16 + 16384 + 8192, 0);
    const fs::path plainRom = fs::temp_directory_path() / "varnix_headless_plain.nes";
    std::ofstream(plainRom, std::ios::binary).write(reinterpret_cast<const char*>(plain.data()),
                                                    static_cast<std::streamsize>(plain.size()));
    const Result r = RunVarnix({"--headless", "--frames", "2", "--sav", sav.string(), plainRom.string()});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "Nothing is kept in " + sav.string() + ": the cartridge has no battery RAM.\n");
}

TEST(HeadlessTest, SaveStateAtTheEndLoadStateAtTheStart) {
    // Counts frames in RAM and shows the count as the background colour.
    RomImage image;
    const uint16_t loop = image.Here();
    image.Bytes({0xAD, 0x02, 0x20, 0x10, 0xFB});  // wait for vertical blank: LDA $2002; BPL -5
    image.Bytes({0xEE, 0x10, 0x60});              // INC $6010
    image.Store(0x2006, 0x3F).Store(0x2006, 0x00);
    image.Bytes({0xAD, 0x10, 0x60, 0x29, 0x3F, 0x8D, 0x07, 0x20});  // LDA $6010; AND #$3F; STA $2007
    image.Store(0x2006, 0x00).Store(0x2006, 0x00);
    image.Bytes({0x4C, static_cast<uint8_t>(loop), static_cast<uint8_t>(loop >> 8)});
    const fs::path rom = image.Write("states");
    const fs::path state = fs::temp_directory_path() / "varnix_headless.state";
    fs::remove(state);
    // The folder a state names is made for it.
    const fs::path newFolder = fs::temp_directory_path() / ("varnix_headless_states_" + std::to_string(getpid()));
    fs::remove_all(newFolder);
    const Result intoNewFolder = RunVarnix({"--headless", "--frames", "2", "--save-state",
                                            (newFolder / "deeper" / "game.state").string(), rom.string()});
    EXPECT_EQ(intoNewFolder.code, 0) << intoNewFolder.err;
    EXPECT_TRUE(fs::is_regular_file(newFolder / "deeper" / "game.state"));
    fs::remove_all(newFolder);

    const Result whole = RunVarnix({"--headless", "--frames", "150", "--hash", rom.string()});
    ASSERT_EQ(RunVarnix({"--headless", "--frames", "100", "--save-state", state.string(), rom.string()}).code, 0);
    ASSERT_TRUE(fs::exists(state));
    const Result resumed = RunVarnix({"--headless", "--frames", "50", "--load-state", state.string(), "--hash", rom.string()});
    ASSERT_EQ(resumed.code, 0) << resumed.err;
    EXPECT_EQ(resumed.out.substr(0, 24), whole.out.substr(0, 24)) << "the same picture after 100 + 50 passes";

    // A refused state has an exit code of its own and says why in English.
    const fs::path otherRom = RomImage().LoopForever().Write("states_other");
    const fs::path otherState = fs::temp_directory_path() / "varnix_headless_other.state";
    ASSERT_EQ(RunVarnix({"--headless", "--frames", "2", "--save-state", otherState.string(), otherRom.string()}).code, 0);
    const fs::path missing = fs::temp_directory_path() / "varnix_headless_missing.state";
    fs::remove(missing);
    const fs::path folder = fs::temp_directory_path() / "varnix_headless_folder.state";
    fs::create_directories(folder);
    const fs::path damaged = fs::temp_directory_path() / "varnix_headless_damaged.state";
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << "VRNXSTAT damaged";
    const struct {
        fs::path file;
        const char* reason;
    } refusals[] = {
        {damaged, "the file is damaged or incomplete"},
        {missing, "the file does not exist"},
        {otherState, "it belongs to another cartridge"},
        {folder, "not a regular file"},
    };
    for (const auto& c : refusals) {
        const Result refused = RunVarnix({"--headless", "--frames", "5", "--load-state", c.file.string(), rom.string()});
        EXPECT_EQ(refused.code, 6) << c.reason;
        EXPECT_EQ(refused.err, "Cannot load the state " + c.file.string() + ": " + c.reason + "\n");
    }
    fs::remove(otherState);
    fs::remove(damaged);
    fs::remove(folder);
}

// The program itself as a child process, its standard output into a file:
// what a script or `timeout` sees, signals and all.
class ChildRun {
public:
    ChildRun(const std::vector<std::string>& arguments, const fs::path& output) {
        std::vector<std::string> all = {Program()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        m_started = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildRun() {
        if (m_started && !m_waited) {
            kill(m_pid, SIGKILL);
            Wait();
        }
    }
    static std::string Program() { return std::string(VARNIX_BINARY_DIR) + "/varnix"; }
    bool Started() const { return m_started; }
    void Signal(int signal) const { kill(m_pid, signal); }
    // The exit code, or 128 + the signal that ended it.
    int Wait() {
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_waited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t m_pid = -1;
    bool m_started = false;
    bool m_waited = false;
};

// Waits until `path` holds more than `bytes` (the run is under way).
bool WaitForGrowth(const fs::path& folder, const std::string& prefix, uintmax_t bytes) {
    for (int i = 0; i < 400; ++i) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            if (entry.path().filename().string().rfind(prefix, 0) == 0 && entry.file_size(error) > bytes) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A pipe or a device cannot be gone back in: the WAV streams to it behind
// a header of unknown sizes, and a WAV reader gets every sample the same run
// writes to a file.
TEST(HeadlessTest, AWavToAPipeIsReadBackWhole) {
    const fs::path rom = RomImage().Store(0x4015, 0x01).Store(0x4000, 0xBF).Store(0x4002, 0x80).Store(0x4003, 0x01)
                             .LoopForever().Write("pipe_wav");
    const fs::path folder = fs::temp_directory_path() / ("varnix_headless_pipe_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::vector<std::string> run = {"--headless", "--frames", "30", "--hash"};
    auto withWav = [&](const std::string& wav) {
        std::vector<std::string> arguments = run;
        arguments.insert(arguments.end(), {"--wav", wav, rom.string()});
        return arguments;
    };
    const Result toFile = RunVarnix(withWav((folder / "file.wav").string()));
    ASSERT_EQ(toFile.code, 0) << toFile.err;
    WavSound expected;
    std::string error;
    ASSERT_TRUE(ReadWav((folder / "file.wav").string(), expected, error)) << error;

    // Drains a pipe's reading end until the writer closes it.
    auto drain = [](int reader) {
        std::vector<uint8_t> bytes;
        uint8_t buffer[65536];
        for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) != 0;) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) break;
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        close(reader);
        return bytes;
    };
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const fs::path fifo = folder / "sound.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const struct {
        const char* name;
        std::string path;
        std::function<std::vector<uint8_t>()> read;
        std::function<void()> writerDone;
    } cases[] = {
        {"an anonymous pipe", "/dev/fd/" + std::to_string(ends[1]), [&] { return drain(ends[0]); },
         [&] { close(ends[1]); }},
        {"a named pipe", fifo.string(), [&] { return drain(open(fifo.c_str(), O_RDONLY)); }, [] {}},
        {"/dev/null", "/dev/null", [] { return std::vector<uint8_t>(); }, [] {}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes;
        std::thread reader([&] { bytes = c.read(); });
        const Result r = RunVarnix(withWav(c.path));
        c.writerDone();
        reader.join();
        EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, toFile.out) << c.name << ": the same sound";
        if (c.path == "/dev/null") continue;
        WavSound sound;
        ASSERT_TRUE(ParseWav(bytes, sound, error)) << c.name << ": " << error;
        EXPECT_EQ(sound.sampleRate, 48000) << c.name;
        EXPECT_EQ(sound.bitsPerSample, 16) << c.name;
        EXPECT_EQ(sound.samples, expected.samples) << c.name;
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    fs::remove_all(folder);
}

// A FIFO nobody reads holds the run at its start; a stop signal still ends
// it, with the output failed and nothing left behind.
TEST(HeadlessTest, AStopSignalEndsARunWaitingForAReader) {
    const fs::path rom = RomImage().LoopForever().Write("no_reader");
    const fs::path folder = fs::temp_directory_path() / ("varnix_headless_no_reader_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path fifo = folder / "sound.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // To the thread that waits: only its call is interrupted.
    const pthread_t runner = pthread_self();
    std::thread stopper([runner] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pthread_kill(runner, SIGTERM);
    });
    const Result r = RunVarnix({"--headless", "--frames", "5", "--wav", fifo.string(), rom.string()});
    stopper.join();
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.err, "Cannot write " + fifo.string() + ": Interrupted system call\n");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    fs::remove_all(folder);
}

// `timeout` sends its SIGTERM to the child and then to the child's group:
// the second signal must not cut the outputs short. Every run ends with a
// stop signal's code, every output whole and no temporary file left.
TEST(HeadlessTest, ASecondStopSignalLeavesEveryOutputWhole) {
    if (!fs::exists(ChildRun::Program())) GTEST_SKIP() << "no program at " << ChildRun::Program();
    const fs::path rom = RomImage().Store(0x4015, 0x01).Store(0x4000, 0xBF).Store(0x4002, 0x80).Store(0x4003, 0x01)
                             .LoopForever().Write("double_signal");
    const fs::path folder = fs::temp_directory_path() / ("varnix_headless_double_" + std::to_string(getpid()));
    const struct {
        int first, second, code;
        int gapMilliseconds;
    } cases[] = {{SIGTERM, SIGTERM, 143, 0}, {SIGTERM, SIGTERM, 143, 5}, {SIGINT, SIGTERM, 130, 0},
                 {SIGINT, SIGINT, 130, 20},  {SIGTERM, SIGINT, 143, 1}};
    for (int round = 0; round < 3; ++round) {
        for (const auto& c : cases) {
            const std::string what = "signals " + std::to_string(c.first) + " and " + std::to_string(c.second) +
                                     " " + std::to_string(c.gapMilliseconds) + " ms apart, round " +
                                     std::to_string(round);
            fs::remove_all(folder);
            fs::create_directories(folder);
            ChildRun child({"--headless", "--frames", "2147483647", "--wav", (folder / "out.wav").string(), "--trace",
                            (folder / "out.txt").string(), "--screenshot", (folder / "out.png").string(),
                            "--save-state", (folder / "out.state").string(), "--hash", rom.string()},
                           folder / "stdout.txt");
            ASSERT_TRUE(child.Started());
            ASSERT_TRUE(WaitForGrowth(folder, ".out.txt.", 100000)) << what << ": the run did not start";
            child.Signal(c.first);
            std::this_thread::sleep_for(std::chrono::milliseconds(c.gapMilliseconds));
            child.Signal(c.second);
            // Two signals pending at once reach the program lowest number
            // first, whichever was sent first: either code is the first seen.
            const int code = child.Wait();
            EXPECT_TRUE(code == c.code || code == 128 + c.second) << what << ": exit " << code;
            EXPECT_EQ(ReadFile(folder / "stdout.txt").rfind("picture ", 0), 0u) << what;
            WavSound sound;
            std::string error;
            EXPECT_TRUE(ReadWav((folder / "out.wav").string(), sound, error)) << what << ": " << error;
            const std::string trace = ReadFile(folder / "out.txt");
            EXPECT_TRUE(!trace.empty() && trace.back() == '\n') << what;
            EXPECT_EQ(ReadFile(folder / "out.png").substr(1, 3), "PNG") << what;
            EXPECT_EQ(ReadFile(folder / "out.state").substr(0, 8), "VRNXSTAT") << what;
            for (const auto& entry : fs::directory_iterator(folder))
                EXPECT_NE(entry.path().filename().string().front(), '.') << what << ": left " << entry.path();
        }
    }
    fs::remove_all(folder);
}

// A run killed outright leaves its temporary file; the next run that writes
// the same output removes it. Files that are only written at the end (the
// picture, the state) have no temporary file while the run goes on.
TEST(HeadlessTest, AKilledRunsTemporaryFileGoesAtTheNextRun) {
    if (!fs::exists(ChildRun::Program())) GTEST_SKIP() << "no program at " << ChildRun::Program();
    const fs::path rom = RomImage().LoopForever().Write("killed");
    const fs::path folder = fs::temp_directory_path() / ("varnix_headless_killed_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "out.txt") << "earlier";
    {
        ChildRun child({"--headless", "--frames", "2147483647", "--trace", (folder / "out.txt").string(),
                        "--screenshot", (folder / "out.png").string(), "--save-state",
                        (folder / "out.state").string(), rom.string()},
                       folder / "stdout.txt");
        ASSERT_TRUE(child.Started());
        ASSERT_TRUE(WaitForGrowth(folder, ".out.txt.", 100000));
        child.Signal(SIGKILL);
        EXPECT_EQ(child.Wait(), 128 + SIGKILL);
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0].rfind(".out.txt.", 0), 0u) << "the trace's temporary file, and nothing of the picture or state";
    EXPECT_EQ(left[1], "out.txt");
    EXPECT_EQ(ReadFile(folder / "out.txt"), "earlier");

    const Result next = RunVarnix({"--headless", "--frames", "2", "--trace", (folder / "out.txt").string(), rom.string()});
    ASSERT_EQ(next.code, 0) << next.err;
    EXPECT_FALSE(fs::exists(folder / left[0])) << "the stale temporary file is removed";
    EXPECT_NE(ReadFile(folder / "out.txt"), "earlier");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
    fs::remove_all(folder);
}

// The first output that fails ends the run: a run of 2^31 passes into a
// full disk ends at once with exit 5 and the earlier file kept.
TEST(HeadlessTest, AFailedOutputEndsTheRun) {
    const fs::path rom = RomImage().Store(0x4015, 0x01).Store(0x4000, 0xBF).Store(0x4002, 0x80).Store(0x4003, 0x01)
                             .LoopForever().Write("full_stop");
    ScratchMount full("varnix_headless_full_stop", "size=256k");
    if (!full.Mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    for (const char* name : {"out.wav", "out.txt"}) std::ofstream(full.Dir() / name) << "earlier";
    for (const char* option : {"--wav", "--trace"}) {
        const fs::path target = full.Dir() / (std::string("out.") + (option[2] == 'w' ? "wav" : "txt"));
        const Result r = RunVarnix({"--headless", "--frames", "2147483647", option, target.string(), "--hash", rom.string()});
        EXPECT_EQ(r.code, 5) << option;
        EXPECT_EQ(r.err, "Cannot write " + target.string() + ": No space left on device\n") << option;
        EXPECT_EQ(r.out.rfind("picture ", 0), 0u) << option << ": the rest is done as after a stop signal";
        EXPECT_EQ(ReadFile(target), "earlier") << option;
        EXPECT_EQ(std::distance(fs::directory_iterator(full.Dir()), fs::directory_iterator()), 2) << option;
    }
}

// Battery RAM and states written by a run keep the permissions of the files
// they replace; a read-only one is left as it is, and the run says so.
TEST(HeadlessTest, KeptFilesKeepTheirMode) {
    RomImage image;
    image.Store(0x6010, 0x77).LoopForever();
    const fs::path rom = image.Write("modes");
    const fs::path folder = fs::temp_directory_path() / ("varnix_headless_modes_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path sav = folder / "game.sav", state = folder / "game.state";
    std::ofstream(sav, std::ios::binary) << std::string(8192, '\0');
    std::ofstream(state) << "earlier";
    for (const mode_t mode : {0600, 0640, 0604}) {
        chmod(sav.c_str(), mode);
        chmod(state.c_str(), mode);
        const Result r = RunVarnix({"--headless", "--frames", "3", "--sav", sav.string(), "--save-state",
                                    state.string(), rom.string()});
        const std::string what = "mode " + std::to_string(mode);
        EXPECT_EQ(r.code, 0) << what << ": " << r.err;
        for (const fs::path& file : {sav, state}) {
            struct stat status {};
            ASSERT_EQ(stat(file.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, mode) << what << ": " << file;
        }
        EXPECT_EQ(ReadFile(state).substr(0, 8), "VRNXSTAT") << what;
        EXPECT_EQ(static_cast<uint8_t>(ReadFile(sav)[0x10]), 0x77) << what;
        std::ofstream(state) << "earlier";
        std::ofstream(sav, std::ios::binary) << std::string(8192, '\0');
    }
    // Read-only: the state is refused before the run, the battery RAM when
    // it is written at the end.
    for (const fs::path& file : {sav, state}) {
        chmod(file.c_str(), 0444);
        const std::string before = ReadFile(file);
        const std::string option = file == sav ? "--sav" : "--save-state";
        const Result r = RunVarnix({"--headless", "--frames", "3", option, file.string(), rom.string()});
        EXPECT_EQ(r.code, 5) << option;
        EXPECT_EQ(r.err, "Cannot write " + file.string() + ": the file is read-only; it is left as it is\n") << option;
        EXPECT_EQ(ReadFile(file), before) << option;
        EXPECT_EQ(fs::status(file).permissions(), fs::perms(0444)) << option;
    }
    fs::remove_all(folder);
}

}  // namespace
