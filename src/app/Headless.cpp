#include "app/Headless.h"

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <system_error>
#include <vector>

#include "app/AtomicFile.h"
#include "app/BatteryRam.h"
#include "app/Console.h"
#include "app/EmulationPass.h"
#include "app/SaveState.h"
#include "app/MemoryRenderer.h"
#include "apu/PerformanceCounter.h"
#include "apu/SoundRecorder.h"
#include "apu/WavSoundRenderer.h"
#include "cartridge/Cartridge.h"
#include "cpu/Cpu6502.h"
#include "system/Bus.h"
#include "system/Clock.h"
#include "system/Controller.h"
#include "system/Memory.h"
#include "system/System.h"

#ifdef VARNIX_HAVE_STB
#include <stb_image_write.h>
#endif

namespace {

constexpr int EXIT_OUTPUT_FAILED = 5;
constexpr int EXIT_STATE_REFUSED = 6;
// A cartridge that asks for a reset wants it at least 100 ms later.
constexpr int RESET_DELAY_PASSES = 7;

uint64_t Fnv1a(const uint8_t* data, size_t size, uint64_t hash = 0xcbf29ce484222325ull) {
    for (size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// The visible 256 x 240 picture as RGB bytes.
std::vector<uint8_t> PictureRgb(const CMemoryRenderer& video) {
    std::vector<uint8_t> rgb;
    rgb.reserve(256 * 240 * 3);
    const uint32_t* pixels = video.FinishedPicture();
    for (int i = 0; i < 256 * 240; ++i) {
        rgb.push_back(static_cast<uint8_t>(pixels[i] >> 16));
        rgb.push_back(static_cast<uint8_t>(pixels[i] >> 8));
        rgb.push_back(static_cast<uint8_t>(pixels[i]));
    }
    return rgb;
}

const char* OutcomeWord(TestOutcome outcome) {
    switch (outcome) {
        case TestOutcome::Passed: return "passed";
        case TestOutcome::Failed: return "failed";
        default: return "no result";
    }
}

volatile std::sig_atomic_t g_stopSignal = 0;

// Only the first signal counts: `timeout` sends its SIGTERM to the child and
// then to the child's group, and a second one must not cut the outputs short.
extern "C" void NoteStopSignal(int signal) {
    if (g_stopSignal == 0) g_stopSignal = signal;
}

// While it lives, SIGINT and SIGTERM end the run after the pass under way
// instead of the process, and signals after the first are ignored until
// every output is written. A closed pipe (`--wav /dev/stdout | head`) is a
// write error of that output, not the end of the process.
class CStopSignals {
public:
    CStopSignals() {
        g_stopSignal = 0;
        Install(0, &m_previousInterrupt, &m_previousTerminate);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &m_previousPipe);
    }
    ~CStopSignals() {
        sigaction(SIGINT, &m_previousInterrupt, nullptr);
        sigaction(SIGTERM, &m_previousTerminate, nullptr);
        sigaction(SIGPIPE, &m_previousPipe, nullptr);
    }
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    // Until this call a signal interrupts a call that waits (opening a
    // FIFO nobody reads), so that the run can end; from here on such calls
    // go on, so that a signal cannot fail a write to a pipe halfway.
    void RestartInterruptedCalls() { Install(SA_RESTART, nullptr, nullptr); }

    // The signal that arrived first, or 0.
    int Received() const { return g_stopSignal; }

private:
    static void Install(int flags, struct sigaction* previousInterrupt, struct sigaction* previousTerminate) {
        struct sigaction action {};
        action.sa_handler = NoteStopSignal;
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, SIGINT);
        sigaddset(&action.sa_mask, SIGTERM);
        action.sa_flags = flags;
        sigaction(SIGINT, &action, previousInterrupt);
        sigaction(SIGTERM, &action, previousTerminate);
    }

    struct sigaction m_previousInterrupt {};
    struct sigaction m_previousTerminate {};
    struct sigaction m_previousPipe {};
};

}  // namespace

bool ReadMemoryReport(CSystem& system, TestReport& report, int& status) {
    CBus* bus = GetComponentAs<CBus>(&system, SLOT_CPU_BUS);
    if (bus->Read(0x6001) != 0xDE || bus->Read(0x6002) != 0xB0 || bus->Read(0x6003) != 0x61) return false;
    status = bus->Read(0x6000);
    report.text.clear();
    for (uint16_t address = 0x6004; address < 0x8000; ++address) {
        const uint8_t c = bus->Read(address);
        if (c == 0) break;
        report.text.push_back(static_cast<char>(c));
    }
    report.outcome = status == 0 ? TestOutcome::Passed : TestOutcome::Failed;
    return true;
}

std::string ReadNametableText(CSystem& system, int offset) {
    CMemory* nametables = GetComponentAs<CMemory>(&system, SLOT_NAMETABLE_RAM);
    std::vector<std::string> rows;
    for (int row = 0; row < 30; ++row) {
        std::string line;
        for (int column = 0; column < 32; ++column) {
            const int c = nametables->m_data[static_cast<size_t>(row * 32 + column)] + offset;
            line.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        rows.push_back(line);
    }
    std::string text;
    for (const std::string& line : rows) {
        if (line.empty()) continue;
        text += line;
        text += '\n';
    }
    return text;
}

namespace {

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Whether `text` holds nothing but result codes "$xx", separated by blanks
// and line ends; `count` says how many.
bool OnlyResultCodes(const std::string& text, int& count) {
    count = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\n') {
            ++i;
            continue;
        }
        if (text[i] != '$' || i + 2 >= text.size() || !IsHexDigit(text[i + 1]) || !IsHexDigit(text[i + 2]))
            return false;
        if (i + 3 < text.size() && text[i + 3] != ' ' && text[i + 3] != '\n') return false;
        ++count;
        i += 3;
    }
    return count > 0;
}

}  // namespace

std::string ReadScreenText(CSystem& system, bool finished) {
    constexpr int SHIFTED_FONT_OFFSET = 0x20;
    std::string text = ReadNametableText(system);
    if (JudgeScreenText(text, finished) != TestOutcome::None || AsksForReset(text)) return text;
    std::string shifted = ReadNametableText(system, SHIFTED_FONT_OFFSET);
    if (JudgeScreenText(shifted, finished) != TestOutcome::None || AsksForReset(shifted)) return shifted;
    return text;
}

namespace {

std::string Lowered(const std::string& text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

// Whether a line of `lower` says "error" alone or followed by its code.
bool HasErrorLine(const std::string& lower) {
    size_t start = 0;
    while (start < lower.size()) {
        size_t end = lower.find('\n', start);
        if (end == std::string::npos) end = lower.size();
        size_t first = lower.find_first_not_of(' ', start);
        if (first < end && lower.compare(first, 5, "error") == 0) {
            const size_t rest = first + 5;
            if (rest >= end || (lower[rest] == ' ' && lower.find_first_not_of(" 0123456789$#abcdef", rest) >= end))
                return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

bool AsksForReset(const std::string& text) { return Lowered(text).find("press reset") != std::string::npos; }

TestOutcome JudgeScreenText(const std::string& text, bool finished) {
    // Some cartridges show nothing but a result code, "$01" meaning passed;
    // the APU cartridges show several values when a check fails.
    int codes = 0;
    if (OnlyResultCodes(text, codes)) {
        const size_t first = text.find('$');
        return codes == 1 && text.compare(first, 3, "$01") == 0 ? TestOutcome::Passed : TestOutcome::Failed;
    }
    const std::string lower = Lowered(text);
    if (HasErrorLine(lower)) return TestOutcome::Failed;
    const size_t fail = lower.find("fail");
    if (fail != std::string::npos) {
        // "FAILED:" is drawn a frame or more before the code that follows
        // it; the report waits for the code unless the run is over.
        const bool codeDrawn = lower.find_first_of("0123456789", fail) != std::string::npos;
        return codeDrawn || finished ? TestOutcome::Failed : TestOutcome::None;
    }
    if (lower.find("passed") != std::string::npos) return TestOutcome::Passed;
    if (lower.find("all tests complete") != std::string::npos) return TestOutcome::Passed;
    return TestOutcome::None;
}

namespace {

// "Cannot read PATH: REASON" without its first part.
std::string ReasonOnly(const std::string& error, const std::string& path) {
    const std::string lead = "Cannot read " + path + ": ";
    return error.compare(0, lead.size(), lead) == 0 ? error.substr(lead.size()) : error;
}

}  // namespace

int RunHeadless(const HeadlessOptions& options, std::ostream& out, std::ostream& err) {
    // From the start: a signal during the load or the first pass still
    // leaves every output whole.
    CStopSignals signals;
    CMemoryRenderer video;
    // The sound is hashed as it is produced and, with --wav, streamed to the
    // file: only the last second, which Rewind can still reach, is held.
    std::unique_ptr<CSoundRecorder> sound;
    CWavSoundRenderer* wav = nullptr;
    if (!options.wav.empty()) {
        auto file = std::make_unique<CWavSoundRenderer>(options.wav);
        wav = file.get();
        sound = std::move(file);
    } else {
        sound = std::make_unique<CSoundRecorder>(CSoundRecorder::ONE_SECOND);
    }
    CVirtualCounter counter;
    CConsole console(video, *sound, &counter);
    CSystem* system = &console.System();
    CController* pad = &console.Controller1();

    // Nothing is written for a refused cartridge: every output is opened
    // after the load (the WAV by the reset that follows it).
    if (!console.Load(options.rom)) {
        err << "This cartridge is not supported.\n" << system->m_cartridge->m_refusal << "\n";
        return 1;
    }
    // Only a battery file named on the command line is read or written.
    CBatteryRam battery;
    if (!options.sav.empty()) {
        battery.Attach(*system, options.sav);
        if (!battery.LeftAlone().empty())
            err << "Nothing is kept in " << options.sav << ": " << battery.LeftAlone() << "; it is left alone.\n";
        else if (!battery.Active())
            err << "Nothing is kept in " << options.sav << ": the cartridge has no battery RAM.\n";
    }
    console.PowerOn();
    if (!options.loadState.empty()) {
        std::string readError;
        const StateRefusal refusal = LoadStateFile(*system, options.loadState, &readError);
        if (refusal != StateRefusal::None) {
            err << "Cannot load the state " << options.loadState << ": "
                << (readError.empty() ? StateRefusalReason(refusal) : ReasonOnly(readError, options.loadState)) << "\n";
            return EXIT_STATE_REFUSED;
        }
    }
    // The streams (trace, WAV) are made now; the files written at the end
    // (picture, state) are only checked, and made when there is something
    // to write. An output that cannot be made ends the run before it starts.
    CAtomicFile trace(options.trace);
    CAtomicFile screenshot(options.screenshot);
    CAtomicFile stateCheck(options.saveState, CAtomicFile::Target::FileOnly);
    if (wav != nullptr && wav->Failed()) {
        err << wav->Error() << "\n";
        return EXIT_OUTPUT_FAILED;
    }
    if (!options.trace.empty() && !trace.Open()) {
        err << trace.Error() << "\n";
        return EXIT_OUTPUT_FAILED;
    }
    // A state's folder is made when the state is written, so a missing one
    // is no failure yet.
    std::error_code noFolder;
    const std::filesystem::path stateFolder = std::filesystem::path(options.saveState).parent_path();
    const bool stateFolderMissing = !stateFolder.empty() && !std::filesystem::exists(stateFolder, noFolder);
    for (CAtomicFile* file : {&screenshot, &stateCheck}) {
        if (file == &stateCheck && stateFolderMissing) continue;
        if (!file->Path().empty() && !file->Check()) {
            err << file->Error() << "\n";
            return EXIT_OUTPUT_FAILED;
        }
    }
    signals.RestartInterruptedCalls();
    auto* cpu = GetComponentAs<C6502>(system, SLOT_CPU);
    if (!options.trace.empty()) cpu->SetTrace(trace.Stream());

    // The first output to fail ends the run after its pass.
    auto streamFailed = [&] {
        if (!options.trace.empty() && !trace.Flush()) return true;
        return wav != nullptr && wav->Failed();
    };
    TestReport report;
    int resetAtPass = -1;
    // After the reset a cartridge asked for, $6000 still holds the $81 of
    // the request until the program writes its own status (the screen its
    // "Press RESET" until the program redraws it): that request asks for
    // nothing.
    bool statusFromBeforeReset = false;
    size_t nextPress = 0;
    for (int pass = 1; pass <= options.frames && signals.Received() == 0 && !streamFailed(); ++pass) {
        while (nextPress < options.presses.size() && options.presses[nextPress].pass <= pass) {
            for (int button = 0; button < BUTTON_COUNT; ++button)
                pad->m_buttons[button] = options.presses[nextPress].buttons[button];
            ++nextPress;
        }
        // A pass is one video frame, and the virtual clock moves by its
        // emulated time: its master ticks at the master clock's rate.
        RunFrameStep(*system);
        const bool pal = system->m_tvSystem == TV_PAL;
        counter.AdvanceSeconds(
            system->m_clock->m_lastFrameTicks * (pal ? CClock::PAL_MASTER_HZ_DENOMINATOR : CClock::NTSC_MASTER_HZ_DENOMINATOR),
            pal ? CClock::PAL_MASTER_HZ_NUMERATOR : CClock::NTSC_MASTER_HZ_NUMERATOR);
        FinishEmulationPass(*system);

        if (!options.testRom) continue;
        int status = 0;
        if (ReadMemoryReport(*system, report, status)) {
            if (status < 0x80) break;
            if (status != 0x81) statusFromBeforeReset = false;
            if (status == 0x81 && resetAtPass < 0 && !statusFromBeforeReset) resetAtPass = pass + RESET_DELAY_PASSES;
            report.outcome = TestOutcome::None;
        } else if (pass % 10 == 0) {
            report.text = ReadScreenText(*system);
            report.outcome = JudgeScreenText(report.text);
            if (report.outcome != TestOutcome::None) break;
            // A cartridge without RAM for the protocol asks on screen; the
            // request stands until its program redraws after the reset.
            const bool asks = AsksForReset(report.text);
            if (!asks) statusFromBeforeReset = false;
            if (asks && resetAtPass < 0 && !statusFromBeforeReset) resetAtPass = pass + RESET_DELAY_PASSES;
        }
        if (resetAtPass >= 0 && pass >= resetAtPass) {
            resetAtPass = -1;
            statusFromBeforeReset = true;
            system->PressReset();
        }
    }
    cpu->SetTrace(nullptr);

    // Every output asked for is completed, also after a stop signal or a
    // failed stream; each failure is one line.
    bool written = true;
    auto reportFailure = [&](const std::string& error) {
        err << error << "\n";
        written = false;
    };
    if (!options.trace.empty() && !trace.Commit()) reportFailure(trace.Error());
    if (!options.screenshot.empty() && !screenshot.Open()) {
        reportFailure(screenshot.Error());
    } else if (!options.screenshot.empty()) {
#ifdef VARNIX_HAVE_STB
        const std::vector<uint8_t> rgb = PictureRgb(video);
        const int encoded = stbi_write_png_to_func(
            [](void* context, void* data, int size) {
                static_cast<CAtomicFile*>(context)->Write(data, static_cast<size_t>(size));
            },
            &screenshot, 256, 240, 3, rgb.data(), 256 * 3);
        if (encoded == 0) {
            reportFailure("Cannot write " + options.screenshot + ": the picture could not be encoded");
        } else if (!screenshot.Commit()) {
            reportFailure(screenshot.Error());
        }
#else
        reportFailure("This build cannot write PNG files.");
#endif
    }
    if (!options.saveState.empty()) {
        std::string error;
        if (!SaveStateFile(*system, options.saveState, error)) reportFailure(error);
    }
    std::string batteryError;
    if (!battery.Detach(batteryError)) reportFailure(batteryError);
    if (wav != nullptr) {
        if (!wav->Save()) reportFailure(wav->Error());
    } else {
        sound->Flush();
    }
    if (options.hash) {
        const std::vector<uint8_t> rgb = PictureRgb(video);
        char line[64];
        std::snprintf(line, sizeof line, "picture %016llx audio %016llx",
                      static_cast<unsigned long long>(Fnv1a(rgb.data(), rgb.size())),
                      static_cast<unsigned long long>(sound->Hash()));
        out << line << "\n";
    }
    int code = 0;
    if (options.testRom) {
        if (report.outcome == TestOutcome::None) {
            int status = 0;
            if (ReadMemoryReport(*system, report, status)) {
                if (status >= 0x80) report.outcome = TestOutcome::None;
            } else {
                // The run is over: a failure counts whether or not its code came.
                report.text = ReadScreenText(*system, true);
                report.outcome = JudgeScreenText(report.text, true);
            }
        }
        out << OutcomeWord(report.outcome) << "\n";
        if (!report.text.empty()) out << report.text << (report.text.back() == '\n' ? "" : "\n");
        code = report.outcome == TestOutcome::Passed ? 0 : report.outcome == TestOutcome::Failed ? 3 : 4;
    }
    if (signals.Received() != 0) code = 128 + signals.Received();
    if (!written) code = EXIT_OUTPUT_FAILED;
    return code;
}
