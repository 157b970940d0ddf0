/*
 * Checks how CSettings turns itself into text and back, which input it refuses and where its file
 * lies, and then the name tables and defaults of CBindings. Parse and Load are called here on a
 * fresh object with a list for the refused lines, so a value that was not taken shows up as the
 * untouched default. The path test changes the process environment and puts it back at its end.
 */
#include "app/Settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/Application.h"
#include "system/Controller.h"

namespace {

namespace fs = std::filesystem;

TEST(SettingsTest, WhatIsWrittenIsReadBackTheSame) {
    CSettings settings;
    settings.m_lastFolder = "/home/player/roms";
    for (int i = 0; i < 12; ++i) settings.AddRecent("/roms/game" + std::to_string(i) + ".nes");
    settings.AddRecent("/roms/game5.nes");  // again: to the front, once
    settings.m_windowScale = 3;
    settings.m_fullscreen = true;
    settings.m_volume = 40;
    settings.m_muted = true;
    settings.m_bindings.SetKeys(CBindings::ButtonTarget(0, BUTTON_A), {'K', VK_OEM_5});
    settings.m_bindings.SetKeys(CBindings::ButtonTarget(1, BUTTON_START), {VK_RETURN});
    // An empty list has to be written out too: were it left out of the text, the reading object
    // would keep whatever default it has for that target.
    settings.m_bindings.SetKeys(CBindings::ActionTarget(Action::Pause), {});
    settings.m_bindings.SetPadInputs(CBindings::ActionTarget(Action::Screenshot),
                                     {CBindings::PadInputOfName("FaceTop"), CBindings::PadInputOfName("LeftTrigger")});
    settings.m_bindings.SetPadInputs(CBindings::ButtonTarget(0, BUTTON_UP), {});

    ASSERT_EQ(settings.m_recent.size(), CSettings::RECENT_MAX);
    EXPECT_EQ(settings.m_recent[0], "/roms/game5.nes");
    EXPECT_EQ(settings.m_recent[1], "/roms/game11.nes");

    CSettings read;
    std::vector<std::string> skipped;
    read.Parse(settings.Format(), skipped);
    // The failure message is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(skipped.empty()) << skipped.front();
    EXPECT_EQ(read.m_lastFolder, settings.m_lastFolder);
    EXPECT_EQ(read.m_recent, settings.m_recent);
    EXPECT_EQ(read.m_windowScale, 3);
    EXPECT_TRUE(read.m_fullscreen);
    EXPECT_EQ(read.m_volume, 40);
    EXPECT_TRUE(read.m_muted);
    for (int target = 0; target < CBindings::TARGETS; ++target)
    {
        EXPECT_EQ(read.m_bindings.Keys(target), settings.m_bindings.Keys(target)) << CBindings::TargetName(target);
        EXPECT_EQ(read.m_bindings.PadInputs(target), settings.m_bindings.PadInputs(target)) << CBindings::TargetName(target);
    }
    EXPECT_EQ(read.m_bindings.ButtonOf(0, 'K'), BUTTON_A);
    EXPECT_EQ(read.m_bindings.ButtonOf(0, 'H'), -1) << "the rebound button has only its new keys";
    EXPECT_EQ(read.m_bindings.ButtonOf(1, VK_RETURN), BUTTON_START);
}

TEST(SettingsTest, EachBadLineIsSkippedAloneAndNamed) {
    // The length 17 given further down keeps the NUL inside the last_folder line; built from the
    // bare literal, that string would end after "/a". The numbers in the trailing comments count
    // lines from 1, the "#" line included.
    const std::string text =
        "# comment\n"
        "volume=70\n"
        "volume=250\n"                // 3: out of range
        "fullscreen=yes\n"            // 4
        "no equals sign\n"            // 5
        "colour=blue\n"               // 6: unknown
        "key.joypad1.a=Nokey\n"       // 7: unknown key
        "key.joypad3.a=H\n"           // 8: unknown target
        "window_scale=-2\n"           // 9
        "mute=1\r\n"                  // a Windows line end is fine
        "key.joypad1.b=J,Space\n"
        + std::string("last_folder=/a\0b\n", 17) +  // 12: NUL
        "recent=\n";                  // 13: empty
    CSettings settings;
    std::vector<std::string> skipped;
    settings.Parse(text, skipped);
    const std::vector<int> lines = {3, 4, 5, 6, 7, 8, 9, 12, 13};
    ASSERT_EQ(skipped.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(skipped[i].rfind("line " + std::to_string(lines[i]) + ": ", 0), 0u) << skipped[i];
    EXPECT_NE(skipped[4].find("Nokey"), std::string::npos) << skipped[4];
    EXPECT_EQ(settings.m_volume, 70) << "the good line before the bad one stands";
    EXPECT_FALSE(settings.m_fullscreen);
    EXPECT_TRUE(settings.m_muted);
    EXPECT_EQ(settings.m_windowScale, 0);
    EXPECT_EQ(settings.m_bindings.ButtonOf(0, 'H'), BUTTON_A) << "a bad binding leaves the default";
    EXPECT_EQ(settings.m_bindings.ButtonOf(0, 'J'), BUTTON_B);
    EXPECT_EQ(settings.m_bindings.ButtonOf(0, VK_SPACE), BUTTON_B);
    EXPECT_TRUE(settings.m_lastFolder.empty());
}

TEST(SettingsTest, FilesThatCannotBeReadLeaveTheDefaults) {
    const fs::path folder = fs::temp_directory_path() / ("varnix_settings_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    struct Case {
        const char* what;
        // Creates the case's file when called, just before Load, and returns its path.
        std::function<fs::path()> make;
        // Whether Load must leave at least one entry in the skipped list.
        bool noted;
    };
    const Case cases[] = {
        {"missing (the first run)", [&] { return folder / "missing.ini"; }, false},
        {"a folder", [&] { fs::create_directories(folder / "dir.ini"); return folder / "dir.ini"; }, true},
        {"far too large", [&] {
             // One byte over the limit. The temporary stream closes at the end of the statement,
             // so the bytes are written out before Load opens the file.
             std::ofstream(folder / "large.ini") << std::string(CSettings::FILE_MAX_BYTES + 1, '#');
             return folder / "large.ini";
         }, true},
        {"binary garbage", [&] {
             std::string bytes;
             // 7919 is odd, so the low byte runs through all 256 values in every 256 steps, NUL
             // and line feed among them: 0, 239, 222 and so on.
             for (int i = 0; i < 4000; ++i) bytes.push_back(static_cast<char>((i * 7919) & 0xFF));
             std::ofstream(folder / "garbage.ini", std::ios::binary) << bytes;
             return folder / "garbage.ini";
         }, true},
    };
    for (const Case& c : cases) {
        CSettings settings;
        std::vector<std::string> skipped;
        settings.Load(c.make().string(), skipped);
        EXPECT_EQ(!skipped.empty(), c.noted) << c.what;
        EXPECT_EQ(settings.m_volume, 100) << c.what;
        EXPECT_EQ(settings.m_bindings.ButtonOf(0, 'H'), BUTTON_A) << c.what;
    }
    fs::remove_all(folder);
}

TEST(SettingsTest, TheFileLiesUnderXdgConfigHomeOrDotConfig) {
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    // Copied, because a later setenv may invalidate the pointer that getenv returned.
    const std::string keep = savedConfig != nullptr ? savedConfig : "";
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(CSettings::DefaultPath(), "/cfg/varnix/settings.ini");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    // A relative XDG_CONFIG_HOME is passed over, as the XDG rules demand, and the path falls back
    // to .config under HOME.
    const char* home = std::getenv("HOME");
    if (home != nullptr) {
        EXPECT_EQ(CSettings::DefaultPath(), std::string(home) + "/.config/varnix/settings.ini");
    }
    // The checks above are all EXPECT, so a failed one still reaches this restore. A variable that
    // was unset is removed again, not left empty.
    if (savedConfig != nullptr) {
        ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

TEST(BindingsTest, KeyNamesReadBackAndDefaultsAreTheKnownKeys) {
    for (int key = 1; key < 256; ++key) {
        const std::string name = CBindings::KeyName(key);
        // Names that begin with "Key " are left out of the round trip.
        if (name.rfind("Key ", 0) == 0) continue;
        EXPECT_EQ(CBindings::KeyOfName(name), key) << name;
    }
    const CBindings bindings;
    EXPECT_TRUE(bindings.Triggers(VK_F12, Action::Screenshot));
    EXPECT_TRUE(bindings.Triggers(VK_BACK, Action::Rewind));
    EXPECT_TRUE(bindings.Triggers('M', Action::Mute));
    EXPECT_TRUE(bindings.Triggers(VK_OEM_5, Action::FrameAdvance));
    // Two targets sharing a name would fail here, as the name can lead back to just one of them.
    for (int target = 0; target < CBindings::TARGETS; ++target)
        EXPECT_EQ(CBindings::TargetOfName(CBindings::TargetName(target)), target);
    // Counted because the loop skips inputs without a name: a table that had lost names would pass
    // otherwise.
    int named = 0;
    for (int input = 0; input < PAD_INPUTS; ++input) {
        const std::string name = CBindings::PadInputName(input);
        if (name.empty()) continue;
        ++named;
        EXPECT_EQ(CBindings::PadInputOfName(name), input) << name;
    }
    EXPECT_EQ(named, 15 + 8 + 2) << "the buttons, both sticks' four ways and the two triggers";
    EXPECT_EQ(CBindings::PadInputOfName("Nothing"), -1);
}

}  // namespace
