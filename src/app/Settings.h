#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/Bindings.h"

// What the window remembers between runs, kept in a text file of
// "name=value" lines ('#' starts a comment):
//   last_folder=PATH      where the open dialog starts
//   recent=PATH           up to RECENT_MAX lines, the newest first
//   window_scale=N        the picture's whole multiple in the window (1-8)
//   fullscreen=0|1
//   volume=N              0-100
//   mute=0|1
//   key.TARGET=KEY,KEY    the keys of a joypad button or action (see CBindings)
//   pad.TARGET=IN,IN      its game controller inputs
// A line that cannot be read is skipped alone, with its number and the
// reason; the rest of the file still counts.
class CSettings {
public:
    static constexpr size_t RECENT_MAX = 10;
    static constexpr int SCALE_MAX = 8;
    // A settings file is a few kilobytes; anything far larger is no settings file.
    static constexpr size_t FILE_MAX_BYTES = 64 * 1024;

    // $XDG_CONFIG_HOME/varnix/settings.ini, with ~/.config standing in for
    // an unset or relative XDG_CONFIG_HOME; empty when not even HOME is known.
    static std::string DefaultPath();

    // --- The file ---
    // Reads `path` over the defaults. Each line skipped is noted in
    // `skipped` ("line 3: ..."); a file that cannot be read at all (but a
    // missing one) is one note, and the defaults stand.
    void Load(const std::string& path, std::vector<std::string>& skipped);
    // Writes the file whole or not at all; false with the reason.
    bool Save(const std::string& path, std::string& error) const;
    // The lines Load reads over what is already here.
    void Parse(const std::string& text, std::vector<std::string>& skipped);
    std::string Format() const;

    // --- Recent cartridges ---
    // `path` goes to the front of the list (once), the oldest beyond RECENT_MAX drop out.
    void AddRecent(const std::string& path);
    void RemoveRecent(const std::string& path);

    std::string m_lastFolder;
    std::vector<std::string> m_recent;
    int m_windowScale = 0;  // 0: the window as it first opens
    bool m_fullscreen = false;
    int m_volume = 100;
    bool m_muted = false;
    CBindings m_bindings;
};
