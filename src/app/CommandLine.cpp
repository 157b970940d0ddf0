/*
 * Turns the program's arguments into a CommandLine value: a mode, the options of a headless run
 * and, on failure, a message. ParseCommandLine walks the list once, writing options as it meets
 * them and setting other arguments aside as paths; a run's mode is settled after the walk. The
 * value of --press goes through ParsePressScript, and a headless run's output names go through
 * OutputClash once the ROM is known. Failures travel back as a result built by Error, so nothing
 * here prints or exits.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <utility>
#include <sstream>

// The default of 600 repeats HeadlessOptions::frames, and the option list repeats the names
// ParseCommandLine compares, so a change to one needs the other.
const char* const USAGE_TEXT =
    "Usage: varnix [ROM]\n"
    "       varnix --headless [--frames N] [--screenshot OUT.png] [--wav OUT.wav] [--trace OUT.txt]\n"
    "                         [--press SCRIPT] [--hash] [--test-rom] [--sav FILE]\n"
    "                         [--load-state FILE] [--save-state FILE] ROM\n"
    "       varnix --help | --version\n"
    "\n"
    "Without options Varnix opens its window and loads ROM, if given.\n"
    "  --headless         run without a window, with in-memory picture and sound\n"
    "  --frames N         video frames to run (default 600), one main-loop pass each, from one\n"
    "                     vertical blank to the next; the run's clock advances by each frame's\n"
    "                     emulated time (1/60.0988 s NTSC, 1/50.007 s PAL)\n"
    "  --screenshot FILE  write the last finished picture as PNG\n"
    "  --wav FILE         write the sound stream as WAV (48 kHz, 16-bit mono)\n"
    "  --trace FILE       write one line per CPU instruction\n"
    "  --press SCRIPT     hold joypad-1 buttons from given frames on, e.g. \"120:start 130: 200:a+right\"\n"
    "  --hash             print \"picture HEX audio HEX\" for the final picture and the whole sound\n"
    "  --sav FILE         keep the cartridge's battery RAM in FILE (read at the start, written at the end)\n"
    "  --load-state FILE  start from a state saved earlier (after the reset)\n"
    "  --save-state FILE  write the state of the machine at the end of the run\n"
    "  --test-rom         run until the cartridge reports a result\n"
    "  --                 the next argument is the ROM, even if it starts with -\n"
    "\n"
    "A headless run writes each file whole or not at all, and SIGINT or SIGTERM end it\n"
    "after the pass under way with every file written (exit 130 or 143); signals after\n"
    "the first are ignored until then. The first output that fails ends the run.\n"
    "\n"
    "Exit codes:\n"
    "  0  success (with --test-rom: the test passed)\n"
    "  1  the cartridge was refused\n"
    "  2  usage error\n"
    "  3  the test failed (--test-rom)\n"
    "  4  the test gave no result (--test-rom)\n"
    "  5  an output file could not be written\n"
    "  6  the state to load was refused (--load-state)\n";

namespace {

CommandLine Error(std::string message) {
    // Starts from a fresh result, so options read before the failure are dropped.
    CommandLine result;
    result.mode = CommandLine::Mode::UsageError;
    result.error = std::move(message);
    return result;
}

// The whole text has to be one non-negative number: "12x" stops at the x, "" has no digits, "-3"
// fails the sign test and a value beyond int reports an error. `number` may be changed even when
// this returns false, as by "12x".
bool ParseNumber(const std::string& text, int& number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() && number >= 0;
}

// Whether two names lead to one regular file: the same file where both
// exist, otherwise the same path once links and dots are resolved.
// Devices and pipes may serve several outputs (/dev/null for all).
bool SameFile(const std::string& a, const std::string& b) {
    // An empty name is an option that was not given, which clashes with nothing.
    if (a.empty() || b.empty()) return false;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(a, error);
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return false;
    // equivalent() sees through hard and symbolic links but can match only files that exist; an
    // output yet to be created falls through to the path comparison.
    if (std::filesystem::equivalent(a, b, error) && !error) return true;
    const std::filesystem::path first = std::filesystem::weakly_canonical(a, error);
    if (error) return false;
    const std::filesystem::path second = std::filesystem::weakly_canonical(b, error);
    return !error && first == second;
}

// An output that would overwrite the cartridge or another output; empty
// when there is none. A state may be loaded from the file it is saved to.
std::string OutputClash(const HeadlessOptions& options) {
    // Holds pointers into `options` rather than copies, because the --save-state exemption below
    // compares addresses.
    const std::pair<const char*, const std::string*> outputs[] = {
        {"--screenshot", &options.screenshot}, {"--wav", &options.wav},         {"--trace", &options.trace},
        {"--sav", &options.sav},               {"--save-state", &options.saveState},
    };
    for (size_t i = 0; i < std::size(outputs); ++i) {
        const auto& [option, path] = outputs[i];
        if (path->empty()) continue;
        if (SameFile(*path, options.rom)) return std::string(option) + " names the cartridge " + options.rom;
        // The address, not the text, tells which output this is: --save-state may name the loaded
        // state, while --wav with that name is refused.
        if (SameFile(*path, options.loadState) && path != &options.saveState)
            return std::string(option) + " names the state to load, " + options.loadState;
        for (size_t j = i + 1; j < std::size(outputs); ++j) {
            const auto& [other, otherPath] = outputs[j];
            if (!otherPath->empty() && SameFile(*path, *otherPath))
                return std::string(option) + " and " + other + " name the same file, " + *path;
        }
    }
    return {};
}

}  // namespace

// Each word becomes one step: "120:start 130: 200:a+right" gives pass 120 with buttons[3] set,
// pass 130 with none, and pass 200 with buttons[0] and buttons[7]. On failure `steps` keeps the
// words read so far, so callers go by the return value.
bool ParsePressScript(const std::string& script, std::vector<PressStep>& steps, std::string& error) {
    // The order is that of PressStep::buttons, as the index found here is the index set there.
    static const char* const names[8] = {"a", "b", "select", "start", "up", "down", "left", "right"};
    // A second --press replaces the first script instead of adding to it.
    steps.clear();
    std::istringstream words(script);
    std::string word;
    while (words >> word) {
        const size_t colon = word.find(':');
        PressStep step;
        if (colon == std::string::npos || !ParseNumber(word.substr(0, colon), step.pass)) {
            error = "\"" + word + "\" is not PASS:BUTTONS";
            return false;
        }
        const std::string list = word.substr(colon + 1);
        // An empty list skips the loop and releases all buttons. `start` ends one past the size:
        // for "right" the name ends at 5 and start becomes 6. With "a+" it stops at 2, equal to
        // the size, so one more round reads an empty name and refuses it.
        for (size_t start = 0; !list.empty() && start <= list.size();) {
            const size_t plus = std::min(list.find('+', start), list.size());
            const std::string name = list.substr(start, plus - start);
            start = plus + 1;
            bool known = false;
            for (int button = 0; button < 8; ++button) {
                if (name == names[button]) {
                    step.buttons[button] = 1;
                    known = true;
                }
            }
            if (!known) {
                error = "unknown button \"" + name + "\" (a b select start up down left right)";
                return false;
            }
        }
        // Passes must strictly rise, so "10:a 10:b" is refused too.
        if (!steps.empty() && step.pass <= steps.back().pass) {
            error = "step \"" + word + "\" comes after pass " + std::to_string(steps.back().pass) +
                    "; the steps go in the order of their passes";
            return false;
        }
        steps.push_back(step);
    }
    return true;
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine result;
    HeadlessOptions& options = result.headless;
    bool headless = false;
    bool anyOption = false;
    std::vector<std::string> paths;

    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") {
            for (++i; i < arguments.size(); ++i) paths.push_back(arguments[i]);
            break;
        }
        // "-" alone is a name; anything else that starts with a dash is an option.
        if (argument.size() < 2 || argument[0] != '-') {
            paths.push_back(argument);
            continue;
        }
        // Help and version end the walk at once, whatever follows; an error in an earlier argument
        // has already been returned.
        if (argument == "--help") {
            result.mode = CommandLine::Mode::Help;
            return result;
        }
        if (argument == "--version") {
            result.mode = CommandLine::Mode::Version;
            return result;
        }
        anyOption = true;
        if (argument == "--headless") {
            headless = true;
        } else if (argument == "--hash") {
            options.hash = true;
        } else if (argument == "--test-rom") {
            options.testRom = true;
        } else if (argument == "--frames" || argument == "--screenshot" || argument == "--wav" ||
                   argument == "--trace" || argument == "--press" || argument == "--sav" ||
                   argument == "--save-state" || argument == "--load-state") {
            if (i + 1 >= arguments.size()) return Error(argument + " needs a value");
            // Takes the next argument whatever it looks like, so "--wav --help" names a file
            // --help.
            const std::string& value = arguments[++i];
            // An empty string stands for an option not given, so it cannot pass as a file name;
            // for --press it is a script without steps.
            if (value.empty() && argument != "--press") return Error(argument + " needs a value, not \"\"");
            if (argument == "--frames") {
                int frames = 0;
                const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), frames);
                if (error != std::errc() || end != value.data() + value.size() || frames < 0)
                    return Error("--frames takes a whole number, not \"" + value + "\"");
                options.frames = frames;
            } else if (argument == "--screenshot") {
                options.screenshot = value;
            } else if (argument == "--wav") {
                options.wav = value;
            } else if (argument == "--trace") {
                options.trace = value;
            } else if (argument == "--sav") {
                options.sav = value;
            } else if (argument == "--save-state") {
                options.saveState = value;
            } else if (argument == "--load-state") {
                options.loadState = value;
            } else {
                std::string error;
                if (!ParsePressScript(value, options.presses, error)) return Error("--press: " + error);
            }
        } else {
            return Error("unknown option " + argument);
        }
    }

    if (paths.size() > 1) return Error("more than one ROM given");
    if (headless) {
        if (paths.empty()) return Error("--headless needs a ROM");
        options.rom = paths.front();
        // Has to wait for the end of the walk, as the ROM and the outputs may come in any order.
        if (const std::string clash = OutputClash(options); !clash.empty()) return Error(clash);
        result.mode = CommandLine::Mode::Headless;
        return result;
    }
    // Refused rather than ignored. "--" does not count as an option here, so "-- -game" still
    // opens the window.
    if (anyOption) return Error("these options need --headless");
    result.mode = CommandLine::Mode::Desktop;
    if (!paths.empty()) result.desktopPath = paths.front();
    return result;
}
