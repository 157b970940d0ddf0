/*
 * Turns the settings into "name=value" text and back, and finds the file that holds it. Load reads
 * the file and hands its text to Parse, which changes the members line by line and notes what it
 * skips; Save writes what Format returns. Since Parse works over the present values, a setting
 * without a good line keeps its default. AddRecent and RemoveRecent keep the list that Format
 * writes in order, newest first.
 */
#include "app/Settings.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/SavePaths.h"

namespace fs = std::filesystem;

namespace {

// A whole number in [low, high]; false for anything else.
bool ParseNumber(const std::string& text, int low, int high, int& value) {
    // Four digits at most keep the sum at 9999 or below, so it cannot overflow. Signs and spaces
    // fail the digit test, while leading zeros pass: "0100" is 100, but "00100" is refused for its
    // length.
    if (text.empty() || text.size() > 4) return false;
    int number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    if (number < low || number > high) return false;
    // Written only on success, so a bad line leaves the setting it names unchanged.
    value = number;
    return true;
}

bool ParseFlag(const std::string& text, bool& value) {
    int number = 0;
    if (!ParseNumber(text, 0, 1, number)) return false;
    value = number != 0;
    return true;
}

// Splits at the commas and drops repeats, keeping the first: "X,Y,X" gives X and Y. An empty text
// is a good, empty list, which unbinds the target. One unknown name refuses the whole text; `keys`
// then holds only the names before it, and the caller must not use it.
bool ParseKeys(const std::string& text, std::vector<int>& keys, std::string& reason) {
    keys.clear();
    size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        const size_t comma = text.find(',', start);
        const std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const int key = CBindings::KeyOfName(name);
        if (key == 0) {
            reason = "unknown key \"" + name + "\"";
            return false;
        }
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

// Works like ParseKeys, but an unknown name is a negative number here, as 0 is a valid input.
bool ParsePadInputs(const std::string& text, std::vector<int>& inputs, std::string& reason) {
    inputs.clear();
    size_t start = 0;
    while (!text.empty()) {
        const size_t comma = text.find(',', start);
        const std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const int input = CBindings::PadInputOfName(name);
        if (input < 0) {
            reason = "unknown controller input \"" + name + "\"";
            return false;
        }
        if (std::find(inputs.begin(), inputs.end(), input) == inputs.end()) inputs.push_back(input);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

}  // namespace

std::string CSettings::DefaultPath() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    // Only an absolute path counts; a relative one would depend on the folder the program was
    // started from.
    if (configHome != nullptr && configHome[0] == '/') {
        base = configHome;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') return {};
        base = fs::path(home) / ".config";
    }
    return (base / "varnix" / "settings.ini").string();
}

void CSettings::Load(const std::string& path, std::vector<std::string>& skipped) {
    std::error_code failure;
    // The link itself is tested, so a dangling link is not taken for a first run: it goes on to
    // the read, and a failure there is noted.
    if (!fs::exists(fs::symlink_status(path, failure))) return;  // the first run
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadKeptFile(path, FILE_MAX_BYTES, bytes, error)) {
        skipped.push_back(error);
        return;
    }
    Parse(std::string(bytes.begin(), bytes.end()), skipped);
}

// Format puts in everything that is kept, so lines Parse skipped and comments added by hand are
// gone after a save.
bool CSettings::Save(const std::string& path, std::string& error) const {
    const std::string text = Format();
    return WriteKeptFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size(), error);
}

void CSettings::Parse(const std::string& text, std::vector<std::string>& skipped) {
    bool recentSeen = false;
    size_t lineStart = 0;
    int lineNumber = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        // A last line without a line break still counts; lineStart then lands past the end of the
        // text and ends the loop.
        if (lineEnd == std::string::npos) lineEnd = text.size();
        std::string line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        // Counted before blank lines and comments are passed over, so the number in a note matches
        // the line in a text editor.
        ++lineNumber;
        // Files with Windows line ends read the same.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        auto skip = [&](const std::string& reason) {
            skipped.push_back("line " + std::to_string(lineNumber) + ": " + reason);
        };
        // A std::string can carry a NUL byte, but a path given to the system as a C string would
        // end at it.
        if (line.find('\0') != std::string::npos) {
            skip("a NUL byte");
            continue;
        }
        // The first '=' splits the line, so a path may contain more of them: "recent=/a=b.nes"
        // gives the value "/a=b.nes". Spaces are not trimmed, so "volume =5" is an unknown name.
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            skip("no \"name=value\"");
            continue;
        }
        const std::string name = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        bool good = true;
        // The reason for a value out of range; the branches that know better replace it.
        std::string reason = "bad value \"" + value + "\" for " + name;
        if (name == "last_folder") {
            m_lastFolder = value;
        } else if (name == "recent") {
            // The file's list replaces the one built in.
            if (!recentSeen) m_recent.clear();
            recentSeen = true;
            if (value.empty()) {
                good = false;
            } else if (m_recent.size() >= RECENT_MAX) {
                // Tested before the search for repeats, so once the list is full a repeated path
                // is noted too; below that a repeat is dropped silently.
                good = false;
                reason = "more than " + std::to_string(RECENT_MAX) + " recent cartridges";
            } else if (std::find(m_recent.begin(), m_recent.end(), value) == m_recent.end()) {
                m_recent.push_back(value);
            }
        } else if (name == "window_scale") {
            // 0, the value for a window as it first opens, is refused here; Format leaves the line
            // out in that case.
            good = ParseNumber(value, 1, SCALE_MAX, m_windowScale);
        } else if (name == "fullscreen") {
            good = ParseFlag(value, m_fullscreen);
        } else if (name == "volume") {
            good = ParseNumber(value, 0, 100, m_volume);
        } else if (name == "mute") {
            good = ParseFlag(value, m_muted);
        } else if (name.rfind("pad.", 0) == 0) {
            const int target = CBindings::TargetOfName(name.substr(4));
            std::vector<int> inputs;
            if (target < 0) {
                good = false;
                reason = "unknown name " + name;
            } else if (!ParsePadInputs(value, inputs, reason)) {
                good = false;
            } else {
                // Replaces the target's whole list and only after all names were good, so a bad
                // line keeps the earlier inputs.
                m_bindings.SetPadInputs(target, inputs);
            }
        } else if (name.rfind("key.", 0) == 0) {
            const int target = CBindings::TargetOfName(name.substr(4));
            std::vector<int> keys;
            if (target < 0) {
                good = false;
                reason = "unknown name " + name;
            } else if (!ParseKeys(value, keys, reason)) {
                good = false;
            } else {
                m_bindings.SetKeys(target, keys);
            }
        } else {
            good = false;
            reason = "unknown name " + name;
        }
        if (!good) skip(reason);
    }
}

std::string CSettings::Format() const {
    std::string text = "# Varnix settings, written by the program at its end.\n";
    if (!m_lastFolder.empty()) text += "last_folder=" + m_lastFolder + "\n";
    // Newest first, as Parse appends in the order of the lines and so gets the same list back.
    for (const std::string& path : m_recent) text += "recent=" + path + "\n";
    if (m_windowScale > 0) text += "window_scale=" + std::to_string(m_windowScale) + "\n";
    text += "fullscreen=" + std::string(m_fullscreen ? "1" : "0") + "\n";
    text += "volume=" + std::to_string(m_volume) + "\n";
    text += "mute=" + std::string(m_muted ? "1" : "0") + "\n";
    for (int target = 0; target < CBindings::TARGETS; ++target) {
        std::string keys;
        for (int key : m_bindings.Keys(target)) keys += (keys.empty() ? "" : ",") + CBindings::KeyName(key);
        // Written even with no keys: the empty value tells the next Load that the target was
        // cleared, where a missing line would bring its default keys back.
        text += "key." + CBindings::TargetName(target) + "=" + keys + "\n";
        std::string inputs;
        for (int input : m_bindings.PadInputs(target))
            inputs += (inputs.empty() ? "" : ",") + CBindings::PadInputName(input);
        text += "pad." + CBindings::TargetName(target) + "=" + inputs + "\n";
    }
    return text;
}

void CSettings::AddRecent(const std::string& path) {
    // Removed first, so a known path moves to the front instead of standing twice. A new one makes
    // a full list of 10 into 11, and the resize drops the last, the oldest.
    RemoveRecent(path);
    m_recent.insert(m_recent.begin(), path);
    if (m_recent.size() > RECENT_MAX) m_recent.resize(RECENT_MAX);
}

void CSettings::RemoveRecent(const std::string& path) {
    // Paths are compared as text, so two spellings of the same file are two entries.
    m_recent.erase(std::remove(m_recent.begin(), m_recent.end(), path), m_recent.end());
}
