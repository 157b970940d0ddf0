/*
 * Runs the emulator's shell without a real window and checks what it does. A scripted host plays
 * messages to the shell and records titles, notices, dialogs, waits and quits; the tests hold
 * these records against the state of the machine. Messages reach the shell in three ways: through
 * the host's queue and main loop passes, directly through WindowProc for an immediate effect, or
 * through RunShell for a whole run from start to exit. Time comes from the host's virtual counter,
 * which tests advance where timing matters. The host must be set in the AppState before
 * StartApplication, and Shutdown must come before the files it may still write are deleted. The
 * last part replaces the outputs by a picture recorder and a simulated sound device to judge long
 * paced runs.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <deque>
#include <set>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/Bindings.h"
#include "apu/APU.h"
#include "apu/LoopingSoundBuffer.h"
#include "app/EmulationPass.h"
#include "app/Log.h"
#include "app/MemoryRenderer.h"
#include "app/RewindRing.h"
#include "app/SavePaths.h"
#include "app/SaveState.h"
#ifdef VARNIX_HAVE_STB
#include <stb_image.h>
#endif
#include "apu/PerformanceCounter.h"
#include "cartridge/Cartridge.h"
#include "ppu/PPU.h"
#include "system/Clock.h"
#include "system/Controller.h"
#include "system/Memory.h"
#include "system/System.h"

namespace {

// Outputs that say when they are destroyed and can be told to fail.
class CTrackedRenderer : public CMemoryRenderer {
public:
    // The flag is taken by reference because it is read after the renderer is gone: it belongs to
    // the host, which must outlive the renderer.
    CTrackedRenderer(bool fail, bool& destroyed) : m_fail(fail), m_destroyed(destroyed) {}
    ~CTrackedRenderer() override { m_destroyed = true; }
    // The base initialises first, so an output told to fail has already done its set-up when it
    // reports the failure. That is the case in which the shell has something to tear down.
    bool Initialize() override { return CMemoryRenderer::Initialize() && !m_fail; }

private:
    bool m_fail;
    bool& m_destroyed;
};

// The sound twin of the renderer above, with a failure switch of its own, so that a start can
// succeed with the picture and then fail at the sound.
class CTrackedSoundRenderer : public CMemorySoundRenderer {
public:
    CTrackedSoundRenderer(bool fail, bool& destroyed) : m_fail(fail), m_destroyed(destroyed) {}
    ~CTrackedSoundRenderer() override { m_destroyed = true; }
    bool Initialize() override { return CMemorySoundRenderer::Initialize() && !m_fail; }

private:
    bool m_fail;
    bool& m_destroyed;
};

// A host that plays back a list of messages and answers dialogs as told.
class CScriptedHost : public CAppHost {
public:
    // The title is noted even when the window is told to fail. It is kept apart from m_titles,
    // which takes the changes made later through SetWindowTitle.
    bool CreateMainWindow(const char* title) override {
        m_title = title;
        return !m_windowFails;
    }
    void SetWindowTitle(const std::string& title) override { m_titles.push_back(title); }
    // The request is recorded before the answer is given, so a refused change shows up in the list
    // too.
    bool SetFullscreen(bool fullscreen) override {
        m_fullscreenRequests.push_back(fullscreen);
        return !m_fullscreenFails;
    }
    int WindowScale() override { return m_scale; }
    void SetWindowScale(int scale) override { m_scale = scale; }
    void SetRecentCartridges(const std::vector<std::string>& paths) override { m_recent = paths; }
    // The object passes to the shell, and the host keeps a plain pointer for looking inside. After
    // the shell has destroyed it, the pointer may still be compared with null but not followed;
    // m_videoDestroyed tells what became of it.
    CRenderer* CreateVideoOutput() override {
        m_video = new CTrackedRenderer(m_videoFails, m_videoDestroyed);
        return m_video;
    }
    CSoundRenderer* CreateSoundOutput() override {
        m_sound = new CTrackedSoundRenderer(m_soundFails, m_soundDestroyed);
        return m_sound;
    }
    CPerformanceCounter* PerformanceCounter() override { return &m_counter; }

    // Serves three sources in a fixed order: the script, then a posted quit, then the quit with
    // code 99. For a queued Escape the first call hands out the key, the shell posts code 0, and
    // the next call returns that 0 because the posted quit is looked at before the 99. A test that
    // gets 99 therefore knows that nothing in its script ended the run.
    bool PeekMessage(AppMessage& message) override {
        if (!m_queue.empty()) {
            message = m_queue.front();
            m_queue.pop_front();
            return true;
        }
        if (m_quitPosted) {
            // Cleared on delivery, so that one post gives one quit message.
            m_quitPosted = false;
            message = {MessageType::Quit, m_quitCode, 0};
            return true;
        }
        // Unlike the posted quit this one is not used up: each further call gives it again, so a
        // loop that goes on asking cannot run for ever on an empty script.
        if (m_endWhenEmpty) {
            message = {MessageType::Quit, 99, 0};
            return true;
        }
        return false;
    }
    // Nothing is delivered here; PeekMessage hands the quit out once the script is played. A
    // second post before that replaces the code, while m_quitPosts counts both.
    void PostQuitMessage(int code) override {
        m_quitPosted = true;
        m_quitCode = code;
        ++m_quitPosts;
    }
    void DestroyWindow() override { ++m_windowDestroyed; }
    // Returns at once where a real host would block, and the count shows that the shell chose to
    // wait in an idle pass.
    void WaitForMessageOrRedraw() override { ++m_idleWaits; }
    void SetPassPeriod(PassPeriod period) override { m_passPeriods.push_back(period); }

    void ShowNotice(const std::string& text) override { m_notices.push_back(text); }
    void MessageBox(const char* text, const char* caption) override { m_messageBoxes.push_back({text, caption}); }
    // An empty m_openAnswer plays the part of Cancel: the path is left untouched and false
    // returned. The request is stored first, so cancelled dialogs count in m_openRequests as well.
    bool GetOpenFileName(const OpenFileRequest& request, std::string& path) override {
        m_openRequests.push_back(request);
        if (m_openAnswer.empty()) return false;
        path = m_openAnswer;
        return true;
    }
    // The presses go into the editor even when the dialog is to be cancelled, so the return value
    // alone tells the shell whether to take the changes over. Defaults are restored after the
    // presses and therefore win if a test sets both.
    bool EditBindings(CBindingEditor& editor) override {
        for (const auto& [target, key] : m_bindingPresses) {
            editor.Listen(target);
            editor.Key(key);
        }
        if (m_restoreDefaults) editor.RestoreDefaults();
        return m_confirmBindings;
    }
    // Plays the dialog through the real procedure: first the set-up message, which must be
    // accepted, then one Command for each scripted click until the procedure marks the dialog as
    // ended. If the clicks run out first, -1 is recorded, so {3} gives -1 while {3, 1000, IDOK}
    // gives IDOK.
    int DialogBox(const AboutBox& box, DialogProcedure procedure) override {
        m_aboutCaption = box.caption;
        m_aboutControls = box.controls;
        DialogState state;
        EXPECT_TRUE(procedure(state, DialogMessage::InitDialog, 0));
        for (int id : m_dialogClicks) {
            procedure(state, DialogMessage::Command, id);
            // Clicks after the end are not delivered, as a closed dialog gets none.
            if (state.ended) break;
        }
        m_dialogResults.push_back(state.ended ? state.result : -1);
        return state.result;
    }

    // Covers messages made of type, value and pressed. Those that also need alt, path or joypad
    // are built as an AppMessage and pushed to m_queue by the test.
    void Queue(MessageType type, int value = 0, int pressed = 0) { m_queue.push_back({type, value, pressed}); }

    bool m_windowFails = false;
    bool m_videoFails = false;
    bool m_soundFails = false;
    bool m_endWhenEmpty = false;  // a quit with code 99 once the script is played
    std::string m_title;
    std::vector<std::string> m_titles;  // every later title, in order
    std::vector<bool> m_fullscreenRequests;
    bool m_fullscreenFails = false;
    std::deque<AppMessage> m_queue;
    bool m_quitPosted = false;
    int m_quitCode = 0;
    int m_quitPosts = 0;
    int m_windowDestroyed = 0;
    int m_idleWaits = 0;
    std::vector<PassPeriod> m_passPeriods;  // every pass period set, in order
    CTrackedRenderer* m_video = nullptr;
    CTrackedSoundRenderer* m_sound = nullptr;
    bool m_videoDestroyed = false;
    bool m_soundDestroyed = false;
    // Stands still unless a test advances it, which keeps results independent of the speed of the
    // machine that runs the tests.
    CVirtualCounter m_counter;
    struct Box {
        std::string text, caption;
    };
    std::vector<Box> m_messageBoxes;
    std::vector<std::string> m_notices;  // every notice shown, in order
    int m_scale = 2;
    std::vector<std::string> m_recent;  // the "Zuletzt geöffnet" submenu
    std::vector<OpenFileRequest> m_openRequests;
    std::string m_openAnswer;
    std::vector<int> m_dialogClicks;
    std::vector<int> m_dialogResults;
    std::string m_aboutCaption;
    std::string m_aboutControls;
    std::vector<std::pair<int, int>> m_bindingPresses;  // (target, key) pressed in the binding dialog
    bool m_restoreDefaults = false;
    bool m_confirmBindings = true;
};

// A 16 KB mapper-0 image whose program loops at $C000 for ever (with
// `counts`, adding 1 to $6000 on every round), in `folder` (default: the
// temporary folder).
std::string WriteImage(const std::string& name, uint8_t mapperByte6, bool pal, bool counts = false,
                       const std::filesystem::path& folder = {}) {
    // The fixed prefix turns up again in window titles and in the names of save files: "pause" is
    // shown as varnix_app_pause. A second call with the same name and folder writes over the first
    // file.
    const std::filesystem::path path =
        (folder.empty() ? std::filesystem::temp_directory_path() : folder) / ("varnix_app_" + name + ".nes");
    // Header, one 16 KB program bank and one 8 KB picture bank: 24,592 bytes, which are the sizes
    // the load log is checked for.
    std::vector<uint8_t> image(16 + 16384 + 8192, 0);
    // The 1, 1 count the two banks. In the next byte the high half is the low part of the mapper
    // number and bit 1 marks battery RAM: 0x60 asks for mapper 6, which the shell refuses, and
    // 0x02 is mapper 0 with a battery. The last byte given chooses PAL.
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 1, 1, mapperByte6, 0, 0, static_cast<uint8_t>(pal ? 1 : 0)};
    std::copy(header, header + 16, image.begin());
    uint8_t* prg = image.data() + 16;
    const uint8_t loop[] = {0x4C, 0x00, 0xC0, 0x40};                           // JMP $C000; RTI at $C003
    // SEI (the frame interrupt would keep the program in its handler); then
    // INC $6000; JMP $C001; RTI at $C007.
    const uint8_t countingLoop[] = {0x78, 0xEE, 0x00, 0x60, 0x4C, 0x01, 0xC0, 0x40};
    // The counting loop jumps back to $C001, not $C000, so SEI runs once and INC on every round.
    if (counts) {
        std::copy(std::begin(countingLoop), std::end(countingLoop), prg);
    } else {
        std::copy(std::begin(loop), std::end(loop), prg);
    }
    // Low byte of the address of the RTI, which is the last byte of either program: index 7 in the
    // counting one, index 3 in the plain one. It has to follow if a program changes its length.
    const uint8_t rti = counts ? 0x07 : 0x03;
    const uint8_t vectors[6] = {rti, 0xC0, 0x00, 0xC0, rti, 0xC0};  // NMI, reset, IRQ
    // The vectors sit at $FFFA. The bank is seen from $C000, so their place in it is $FFFA - $C000
    // = $3FFA.
    std::copy(vectors, vectors + 6, prg + 0x3FFA);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
    return path.string();
}

// Shared ground of the shell tests: the log goes to m_log, and m_app is started on m_host when a
// test calls Start. Tests that need several runs make local hosts and AppStates instead and shut
// those down themselves.
class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override { SetLogStream(&m_log); }
    // A host in m_app is the sign that there is something to shut down. A test that has shut down
    // by itself assigns a fresh AppState, which keeps this from happening twice. The log stream is
    // let go last, so lines written during Shutdown still find it.
    void TearDown() override {
        if (m_app.m_host != nullptr) Shutdown(m_app);
        SetLogStream(nullptr);
    }

    // Window, outputs and system, as at start with an empty command line.
    void Start() {
        m_app.m_host = &m_host;
        ASSERT_TRUE(StartApplication(m_app));
    }

    // True means that the loop is to end, so running tests expect false. The exit code is dropped
    // here; a test that wants it calls RunMainLoopPass itself.
    bool Pass() {
        int code = 0;
        return RunMainLoopPass(m_app, code);
    }

    // Joypad 1 as the machine sees it: one byte for each BUTTON_ constant, 1 while the button is
    // down.
    const uint8_t* Buttons() const { return m_app.m_controller1->m_buttons; }

    std::ostringstream m_log;
    CScriptedHost m_host;
    // Declared after m_host and m_log, so it is destroyed before the objects it was working with.
    AppState m_app;
};

// Escape is expected to end the run without DestroyWindow, while the menu entry and the close box
// go through it once. Code 0 in place of 99 proves that the message itself ended the loop.
TEST_F(ApplicationTest, EscapeExitAndClosingTheWindowEndWithCodeZero) {
    struct Case {
        const char* name;
        AppMessage message;
        int windowDestroyed;
    };
    const Case cases[] = {
        {"Escape", {MessageType::KeyDown, VK_ESCAPE, 0}, 0},
        {"Beenden", {MessageType::Command, IDM_EXIT, 0}, 1},
        {"close box", {MessageType::Close, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        CScriptedHost host;
        host.m_queue.push_back(c.message);
        host.m_endWhenEmpty = true;
        // The fixture's log is shared by the cases and compared as a whole, so each case starts it
        // empty.
        m_log.str("");
        EXPECT_EQ(RunShell(host, ""), 0) << c.name;
        EXPECT_EQ(m_log.str(), "Main loop left (Code 0). Quitting...\n") << c.name;
        EXPECT_EQ(host.m_windowDestroyed, c.windowDestroyed) << c.name;
        EXPECT_EQ(host.m_title, "Varnix");
        EXPECT_TRUE(host.m_videoDestroyed && host.m_soundDestroyed) << c.name << ": outputs destroyed at exit";
    }
}

// The table follows the order of starting: window, video output, sound output. An output that
// fails has still been made and must be destroyed, and what comes after it must not be made: a
// failing video output leaves m_sound null.
TEST_F(ApplicationTest, StartUpFailureEndsWithMinusOneAndTearsDownWhatWasMade) {
    struct Case {
        const char* name;
        bool window, video, sound;
        bool videoMade, soundMade;
    };
    const Case cases[] = {
        {"window", true, false, false, false, false},
        {"video output", false, true, false, true, false},
        {"sound output", false, false, true, true, true},
    };
    for (const Case& c : cases) {
        CScriptedHost host;
        host.m_windowFails = c.window;
        host.m_videoFails = c.video;
        host.m_soundFails = c.sound;
        // Should a start succeed against expectation, the run ends with 99 and the comparison with
        // -1 fails, instead of the test hanging in the main loop.
        host.m_endWhenEmpty = true;
        m_log.str("");
        // The command line names a cartridge on purpose: an attempt to load it would write a log
        // line, so the empty log shows that the failure came first.
        EXPECT_EQ(RunShell(host, "game.nes"), -1) << c.name;
        EXPECT_EQ(m_log.str(), "") << c.name << ": no log line, no load";
        // Only compared with null, because by now the object behind the pointer has been
        // destroyed.
        EXPECT_EQ(host.m_video != nullptr, c.videoMade) << c.name;
        EXPECT_EQ(host.m_sound != nullptr, c.soundMade) << c.name;
        EXPECT_EQ(host.m_videoDestroyed, c.videoMade) << c.name;
        EXPECT_EQ(host.m_soundDestroyed, c.soundMade) << c.name;
    }
}

TEST_F(ApplicationTest, EveryPassRunsOneVideoFrameAtTheTvSystemsRate) {
    const struct {
        bool pal;
        PassPeriod period;
        double hertz;
        // Length of a frame in dots: 341 * 262 = 89,342 for NTSC and 341 * 312 = 106,392 for PAL.
        // A pass that ends just behind the start of vertical blank has nearly all of that ahead of
        // it, so the check below asks for at least 89,326 or 106,376.
        int32_t frameDots;
    } cases[] = {{false, NTSC_FRAME_PERIOD, 60.0988, 341 * 262}, {true, PAL_FRAME_PERIOD, 50.0070, 341 * 312}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pal ? "PAL" : "NTSC");
        CScriptedHost host;
        AppState app;
        app.m_host = &host;
        ASSERT_TRUE(StartApplication(app));
        LoadCartridge(app, WriteImage(c.pal ? "pal" : "ntsc", 0x00, c.pal));
        ASSERT_TRUE(app.m_system->m_cartridge->m_loaded);
        EXPECT_EQ(app.m_system->m_tvSystem, c.pal ? TV_PAL : TV_NTSC);
        ASSERT_FALSE(host.m_passPeriods.empty());
        // The last period set is the one in force; starting up may have set others before the
        // cartridge was known.
        EXPECT_EQ(host.m_passPeriods.back(), c.period) << "the host paces to the cartridge's frames";
        EXPECT_NEAR(host.m_passPeriods.back().Hertz(), c.hertz, 0.0001);
        const CPPU& ppu = *GetComponentAs<CPPU>(app.m_system, SLOT_PPU);
        const int presentsBefore = host.m_video->m_presentCount;
        for (int pass = 1; pass <= 12; ++pass) {
            const uint32_t framesBefore = ppu.FrameCount();
            int code = 0;
            ASSERT_FALSE(RunMainLoopPass(app, code));
            EXPECT_EQ(ppu.FrameCount(), framesBefore + 1) << "one vertical blank a pass, pass " << pass;
            // The CPU's last instruction may have taken the units a few dots on.
            EXPECT_GE(ppu.DotsBeforeVblank(), c.frameDots - 16) << "the pass ends where vertical blank starts, pass "
                                                                << pass;
            EXPECT_EQ(host.m_video->m_presentCount, presentsBefore + pass) << "Present on every pass, " << pass;
        }
        EXPECT_EQ(host.m_idleWaits, 0) << "loaded passes do not wait for messages";
        // TearDown knows only m_app, so this run's AppState is shut down here, while its host
        // still exists.
        Shutdown(app);
    }
}

// Letters and arrows lead to the same four directions, and the two game controllers are told apart
// by the joypad number of the message.
TEST_F(ApplicationTest, KeyMapSetsAndReleasesJoypadButtons) {
    Start();
    const struct {
        int key;
        int button;
    } map[] = {{'H', BUTTON_A},       {'G', BUTTON_B},          {'B', BUTTON_SELECT},     {VK_SPACE, BUTTON_START},
               {'W', BUTTON_UP},      {'S', BUTTON_DOWN},       {'A', BUTTON_LEFT},       {'D', BUTTON_RIGHT},
               {VK_UP, BUTTON_UP},    {VK_DOWN, BUTTON_DOWN},   {VK_LEFT, BUTTON_LEFT},   {VK_RIGHT, BUTTON_RIGHT}};
    for (const auto& entry : map) {
        EXPECT_TRUE(WindowProc(m_app, {MessageType::KeyDown, entry.key, 0}));
        // Looks at the whole joypad, so a key that pressed a second button by mistake would be
        // noticed too.
        for (int b = 0; b < BUTTON_COUNT; ++b) EXPECT_EQ(Buttons()[b], b == entry.button ? 1 : 0) << "key " << entry.key;
        EXPECT_TRUE(WindowProc(m_app, {MessageType::KeyUp, entry.key, 0}));
        EXPECT_EQ(Buttons()[entry.button], 0) << "key " << entry.key;
    }
    // Game controllers drive joypad 1 and joypad 2.
    const uint8_t* second = m_app.m_controller2->m_buttons;
    AppMessage pad(MessageType::ControllerButton, BUTTON_START, 1);
    WindowProc(m_app, pad);
    EXPECT_EQ(Buttons()[BUTTON_START], 1);
    // A message that does not name a joypad drives the first one; 1 means the second.
    pad.joypad = 1;
    pad.value = BUTTON_A;
    WindowProc(m_app, pad);
    EXPECT_EQ(second[BUTTON_A], 1);
    EXPECT_EQ(Buttons()[BUTTON_A], 0) << "the second controller leaves joypad 1 alone";
    pad.pressed = 0;
    WindowProc(m_app, pad);
    EXPECT_EQ(second[BUTTON_A], 0);
    WindowProc(m_app, {MessageType::ControllerButton, BUTTON_START, 0});
    EXPECT_EQ(Buttons()[BUTTON_START], 0);
    EXPECT_EQ(m_host.m_quitPosts, 0);
}

// A button is down as long as one of its holders is: the key G and the pad's B both hold B, and
// letting go of one must not release what the other still presses.
TEST_F(ApplicationTest, AButtonStaysDownWhileAnyKeyOrControllerHoldsIt) {
    Start();
    const uint8_t* second = m_app.m_controller2->m_buttons;
    AppMessage padDown(MessageType::ControllerButton, BUTTON_B, 1);
    AppMessage padUp(MessageType::ControllerButton, BUTTON_B, 0);
    // Each row: the presses and releases in order, and whether B of joypad 1 is down after each.
    struct Step {
        const char* what;
        AppMessage message;
        bool down;
    };
    // The last row presses W without releasing it. It shows that another button leaves B alone,
    // and the check after the loop counts on W still being held.
    const Step steps[] = {
        {"G down", {MessageType::KeyDown, 'G', 0}, true},
        {"pad B down", padDown, true},
        {"G up while the pad holds B", {MessageType::KeyUp, 'G', 0}, true},
        {"G down again", {MessageType::KeyDown, 'G', 0}, true},
        {"pad B up while G holds it", padUp, true},
        {"G up", {MessageType::KeyUp, 'G', 0}, false},
        {"W down", {MessageType::KeyDown, 'W', 0}, false},
    };
    for (const Step& step : steps) {
        WindowProc(m_app, step.message);
        EXPECT_EQ(Buttons()[BUTTON_B], step.down ? 1 : 0) << step.what;
    }
    // Two keys of one button: W and the Up arrow.
    WindowProc(m_app, {MessageType::KeyDown, VK_UP, 0});
    // W has been down since the last row above, so Up had two holders and now loses one of them.
    WindowProc(m_app, {MessageType::KeyUp, 'W', 0});
    EXPECT_EQ(Buttons()[BUTTON_UP], 1) << "the arrow still holds Up";
    WindowProc(m_app, {MessageType::KeyUp, VK_UP, 0});
    EXPECT_EQ(Buttons()[BUTTON_UP], 0);
    // The second controller's hold is its own: joypad 1's keys leave it alone.
    padDown.joypad = 1;
    WindowProc(m_app, padDown);
    WindowProc(m_app, {MessageType::KeyDown, 'G', 0});
    WindowProc(m_app, {MessageType::KeyUp, 'G', 0});
    // The pad of joypad 2 still holds its B although G, a key for joypad 1's B, was pressed and
    // released in between.
    EXPECT_EQ(second[BUTTON_B], 1);
    EXPECT_EQ(Buttons()[BUTTON_B], 0);
}

// True from WindowProc means the message is dealt with and the host need not handle it further.
// Keys without a task get the same answer as bound ones, while a command with an unknown id gets
// false.
TEST_F(ApplicationTest, KeysOutsideTheMapDoNothingAndGetNoDefaultHandling) {
    Start();
    for (const int key : std::initializer_list<int>{VK_ADD, VK_SUBTRACT, 'Q', 'Z', VK_RETURN, 0x70, VK_BACK}) {
        EXPECT_TRUE(WindowProc(m_app, {MessageType::KeyDown, key, 0})) << "key " << key;
        EXPECT_TRUE(WindowProc(m_app, {MessageType::KeyUp, key, 0})) << "key " << key;
    }
    // Escape quits on its press only.
    EXPECT_TRUE(WindowProc(m_app, {MessageType::KeyUp, VK_ESCAPE, 0}));
    for (int b = 0; b < BUTTON_COUNT; ++b) EXPECT_EQ(Buttons()[b], 0) << "button " << b;
    EXPECT_EQ(m_host.m_quitPosts, 0);
    EXPECT_EQ(m_host.m_windowDestroyed, 0);
    EXPECT_FALSE(WindowProc(m_app, {MessageType::Command, 12345, 0})) << "unknown commands go to the default handling";
}

// While nothing is loaded a pass takes a single message from the queue, so four queued messages
// need four passes and each change can be seen alone.
TEST_F(ApplicationTest, BurstOfKeysIsSpreadOverPassesWhileIdle) {
    Start();
    m_host.Queue(MessageType::KeyDown, 'H');
    m_host.Queue(MessageType::KeyDown, VK_SPACE);
    m_host.Queue(MessageType::KeyDown, 'D');
    m_host.Queue(MessageType::KeyUp, 'H');
    // One row for each pass, in the order of the BUTTON_ constants: H sets index 0 (A), Space
    // index 3 (Start), D index 7 (Right), and the release of H clears index 0 again.
    const std::vector<std::vector<int>> expected = {
        {1, 0, 0, 0, 0, 0, 0, 0},
        {1, 0, 0, 1, 0, 0, 0, 0},
        {1, 0, 0, 1, 0, 0, 0, 1},
        {0, 0, 0, 1, 0, 0, 0, 1},
    };
    for (size_t pass = 0; pass < expected.size(); ++pass) {
        EXPECT_FALSE(Pass());
        EXPECT_EQ(std::vector<int>(Buttons(), Buttons() + BUTTON_COUNT), expected[pass]) << "after pass " << pass + 1;
        EXPECT_EQ(m_host.m_idleWaits, static_cast<int>(pass) + 1) << "an idle pass waits instead of spinning";
    }
    EXPECT_EQ(m_host.m_video->m_presentCount, 0) << "nothing is presented while nothing is loaded";
}

// The first pass takes the key and leaves the quit in the queue, so it returns false; the second
// takes the quit, passes its 7 on and returns true.
TEST_F(ApplicationTest, QuitMessageEndsTheLoopWithItsCodeInTheLog) {
    Start();
    m_host.Queue(MessageType::KeyDown, 'H');
    m_host.Queue(MessageType::Quit, 7);
    int code = 0;
    EXPECT_FALSE(RunMainLoopPass(m_app, code));
    EXPECT_TRUE(RunMainLoopPass(m_app, code));
    EXPECT_EQ(code, 7);
    EXPECT_EQ(m_log.str(), "Main loop left (Code 7). Quitting...\n");
}

// The reset has to work on a machine without a cartridge, and it reaches the joypads and both
// outputs.
TEST_F(ApplicationTest, ResetCommandResetsEvenWithNothingLoaded) {
    Start();
    // Pressed and not released, so that the reset finds a held button to let go.
    WindowProc(m_app, {MessageType::KeyDown, 'H', 0});
    const int videoInits = m_host.m_video->m_initializeCount;
    const int soundInits = m_host.m_sound->m_initializeCount;
    EXPECT_TRUE(WindowProc(m_app, {MessageType::Command, IDM_RESET, 0}));
    EXPECT_EQ(Buttons()[BUTTON_A], 0) << "the joypad reset releases the held key";
    // Asks only that the output was initialised again, not how many times.
    EXPECT_GT(m_host.m_video->m_initializeCount, videoInits);
    EXPECT_GT(m_host.m_sound->m_initializeCount, soundInits);
}

// A refused cartridge must leave the machine as it was, both when nothing runs and when another
// cartridge does. The second part runs a good image first and compares its state before and after
// the refusal.
TEST_F(ApplicationTest, RefusedCartridgeShowsTheMessageBoxAndKeepsTheRunningOne) {
    Start();
    const std::string refused = WriteImage("kept_mapper6", 0x60, false);
    LoadCartridge(m_app, refused);
    ASSERT_EQ(m_host.m_messageBoxes.size(), 1u);
    EXPECT_FALSE(m_app.m_system->m_cartridge->m_loaded) << "nothing was running, nothing runs";

    const std::string running = WriteImage("kept_mapper0", 0x00, false);
    LoadCartridge(m_app, running);
    ASSERT_TRUE(m_app.m_system->m_cartridge->m_loaded);
    EXPECT_FALSE(Pass());
    const CClock& clock = *m_app.m_system->m_clock;
    // A value from the middle of a run, taken after one pass. Finding it unchanged after the
    // refused load is the sign that the clock was neither reset nor moved on.
    const int cpuCountdown = clock.m_cpuCountdown;
    m_log.str("");

    LoadCartridge(m_app, refused);
    ASSERT_EQ(m_host.m_messageBoxes.size(), 2u);
    EXPECT_EQ(m_host.m_messageBoxes[1].text, "This cartridge is not supported.\nMapper 6 is not supported.");
    EXPECT_EQ(m_host.m_messageBoxes[1].caption, "Info");
    // A refused load stops after the mapper line; the lines with the sizes belong to an accepted
    // cartridge, as the last check of this test shows.
    EXPECT_EQ(m_log.str(), "Loading cartridge \"" + refused + "\"...\n- Mapper-ID is 6\n") << "the refusal is logged";
    EXPECT_TRUE(m_app.m_system->m_cartridge->m_loaded);
    EXPECT_EQ(m_app.m_cartridgePath, running);
    EXPECT_EQ(clock.m_cpuCountdown, cpuCountdown) << "not reset either";
    const int presents = m_host.m_video->m_presentCount;
    EXPECT_FALSE(Pass());
    // A cartridge that had been thrown out would leave an idle pass, which presents nothing.
    EXPECT_EQ(m_host.m_video->m_presentCount, presents + 1) << "the running cartridge keeps running";

    // A good load is logged once, however it is carried out.
    m_log.str("");
    LoadCartridge(m_app, running);
    EXPECT_EQ(m_log.str(), "Loading cartridge \"" + running + "\"...\n- Mapper-ID is 0\n- RAM: 0kb\n- ROM: 16kb\n"
                           "-VROM: 8kb\n-VRAM: 0kb\n");
}

// Goes through three refusals that arise at different points: from the header, from a path that
// leads nowhere and from a path that leads to a folder. Each has its own second line in the box.
TEST_F(ApplicationTest, RefusedCartridgeShowsTheReasonAndTheRunningOneRunsOn) {
    Start();
    LoadCartridge(m_app, WriteImage("reason_mapper0", 0x00, false));
    ASSERT_TRUE(m_app.m_system->m_cartridge->m_loaded);
    ASSERT_TRUE(m_host.m_messageBoxes.empty());
    // Kept for comparing identity: a load that had already swapped the mapper before it gave up
    // would leave another object in this slot.
    const CSystemComponent* runningMapper = m_app.m_system->GetComponent(SLOT_MAPPER);
    const std::filesystem::path folder = std::filesystem::temp_directory_path();

    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {WriteImage("reason_mapper6", 0x60, false), "Mapper 6 is not supported."},
        {(folder / "varnix_app_absent.nes").string(), "The file does not exist."},
        {folder.string(), "This is a folder, not a file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        m_host.m_messageBoxes.clear();
        LoadCartridge(m_app, c.path);
        ASSERT_EQ(m_host.m_messageBoxes.size(), 1u);
        EXPECT_EQ(m_host.m_messageBoxes[0].text, std::string("This cartridge is not supported.\n") + c.reason);
        EXPECT_EQ(m_host.m_messageBoxes[0].caption, "Info");
        EXPECT_TRUE(m_app.m_system->m_cartridge->m_loaded);
        EXPECT_EQ(m_app.m_system->GetComponent(SLOT_MAPPER), runningMapper) << "the running cartridge stays";
        const int presents = m_host.m_video->m_presentCount;
        // An idle pass adds a wait and a loaded one does not, so an unchanged count says that the
        // loop still treats the machine as running.
        const int waits = m_host.m_idleWaits;
        EXPECT_FALSE(Pass());
        EXPECT_GT(m_host.m_video->m_presentCount, presents) << "the loop runs frames on after a refusal";
        EXPECT_EQ(m_host.m_idleWaits, waits);
    }
}

// The quotes round the path are expected in the log, which shows that the shell does not strip
// them before loading. An empty command line starts no load, so its first log line is the one
// about leaving the loop.
TEST_F(ApplicationTest, CommandLinePathGoesToTheLoaderAsItStands) {
    const std::string quoted = "\"" + WriteImage("quoted", 0x00, false) + "\"";
    struct Case {
        std::string commandLine;
        std::string firstLogLine;
    };
    const Case cases[] = {
        {"", "Main loop left (Code 99). Quitting..."},
        {quoted, "Loading cartridge \"" + quoted + "\"..."},
    };
    for (const Case& c : cases) {
        CScriptedHost host;
        host.m_endWhenEmpty = true;
        m_log.str("");
        EXPECT_EQ(RunShell(host, c.commandLine), 99);
        EXPECT_EQ(m_log.str().substr(0, m_log.str().find('\n')), c.firstLogLine) << "command line " << c.commandLine;
    }
}

// Asks three times: cancelled with nothing loaded, answered with a file, and cancelled with a
// cartridge running. Cancelling must change nothing in either state.
TEST_F(ApplicationTest, OpenCommandAsksForAnINesRomAndLoadsTheChoice) {
    Start();
    EXPECT_TRUE(WindowProc(m_app, {MessageType::Command, IDM_OPEN, 0}));
    ASSERT_EQ(m_host.m_openRequests.size(), 1u);
    const OpenFileRequest& request = m_host.m_openRequests[0];
    EXPECT_STREQ(request.title, "Rom laden");
    EXPECT_STREQ(request.filterName, "iNES Roms (*.nes, *.zip)");
    EXPECT_STREQ(request.filterPattern, "*.nes;*.zip");
    EXPECT_STREQ(request.initialDirectory, ".") << "no cartridge opened yet";
    EXPECT_FALSE(m_app.m_system->m_cartridge->m_loaded) << "a cancelled dialog loads nothing";
    EXPECT_EQ(m_log.str(), "");

    // A PAL image, so the TV system checked below can only have come from this file and not from
    // the state at start.
    m_host.m_openAnswer = WriteImage("chosen", 0x00, true);
    WindowProc(m_app, {MessageType::Command, IDM_OPEN | 0x10000, 0});  // only the low 16 bits are the id
    EXPECT_TRUE(m_app.m_system->m_cartridge->m_loaded);
    EXPECT_EQ(m_app.m_system->m_tvSystem, TV_PAL);
    EXPECT_EQ(m_log.str().substr(0, m_log.str().find('\n')), "Loading cartridge \"" + m_host.m_openAnswer + "\"...");

    // The next dialog starts where that cartridge lies.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "varnix_app_open";
    std::filesystem::create_directories(folder);
    // Loaded without the dialog: the folder offered next follows the cartridge loaded last,
    // whichever way it came in.
    LoadCartridge(m_app, WriteImage("elsewhere", 0x00, false, false, folder));
    m_host.m_openAnswer.clear();
    WindowProc(m_app, {MessageType::Command, IDM_OPEN, 0});
    ASSERT_EQ(m_host.m_openRequests.size(), 3u);
    EXPECT_EQ(std::string(m_host.m_openRequests[2].initialDirectory), folder.string());
    EXPECT_TRUE(m_app.m_system->m_cartridge->m_loaded) << "a cancelled dialog keeps the cartridge";
}

// Checks the box twice over: how it closes, and that its text follows the bindings in force at the
// moment it is opened.
TEST_F(ApplicationTest, ControlsCommandShowsTheAboutBoxUntilOkOrCancel) {
    Start();
    struct Case {
        std::vector<int> clicks;
        int result;
    };
    // Ids 3 and 1000 are not handled, so the third case closes only at its OK, and the last one is
    // still open when its clicks run out, which the host records as -1.
    const Case cases[] = {{{IDOK}, IDOK}, {{IDCANCEL}, IDCANCEL}, {{3, 1000, IDOK}, IDOK}, {{3}, -1}};
    for (const Case& c : cases) {
        m_host.m_dialogClicks = c.clicks;
        m_host.m_dialogResults.clear();
        EXPECT_TRUE(WindowProc(m_app, {MessageType::Command, IDM_CONTROLS, 0}));
        ASSERT_EQ(m_host.m_dialogResults.size(), 1u);
        EXPECT_EQ(m_host.m_dialogResults[0], c.result) << "first click " << c.clicks[0];
    }
    EXPECT_EQ(m_host.m_aboutCaption, "About Varnix");
    DialogState state;
    EXPECT_FALSE(AboutDialogProc(state, DialogMessage::Command, 3)) << "other ids are not handled";

    // The box keeps its text and lists every key in force, a rebound one as bound.
    m_app.m_settings.m_bindings.SetKeys(CBindings::ButtonTarget(0, BUTTON_A), {'K', 'L'});
    m_host.m_dialogClicks = {IDOK};
    WindowProc(m_app, {MessageType::Command, IDM_CONTROLS, 0});
    const std::string& text = m_host.m_aboutControls;
    // rfind with start position 0 can match only at the very beginning, so this reads "the text
    // starts with the fixed part of the box".
    EXPECT_EQ(text.rfind(ABOUT_BOX.controls, 0), 0u) << text;
    // The line breaks at both ends make each entry match a full line, so an extra key in it would
    // fail. Where a literal is split after \xBC, the next letter is a c: joined to the escape it
    // would be read as one more hex digit.
    for (const char* line : {"\nA (Spieler 1): K, L, Pad FaceRight\n",
                             "\nHoch (Spieler 1): W, Up, Pad DpadUp, Pad LeftStickUp\n",
                             "\nA (Spieler 2): Pad FaceRight\n", "\nBildschirmfoto: F12\n",
                             "\nZur\xC3\xBC" "ckspulen (halten): Backspace, Pad LeftShoulder\n", "\nBeenden: Escape\n",
                             "\nEinzelbild (in der Pause): Backslash\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
}

// Pausing stops the frames but not the presenting, turns the sound to 0 and adds to the title; a
// second press, or a reset, undoes all three.
TEST_F(ApplicationTest, PauseHoldsThePictureQuietsTheSoundAndSaysSoInTheTitle) {
    Start();
    WindowProc(m_app, {MessageType::KeyDown, 'P', 0});
    EXPECT_FALSE(m_app.m_paused) << "nothing to pause while nothing is loaded";
    const std::string path = WriteImage("pause", 0x00, false);
    LoadCartridge(m_app, path);
    const std::string title = "Varnix - varnix_app_pause [Platz 1]";
    EXPECT_EQ(m_host.m_titles.back(), title);
    EXPECT_FALSE(Pass());

    // Press and release arrive in different passes. The press alone toggles, and the release in
    // the second pass must not end the pause.
    m_host.Queue(MessageType::KeyDown, 'P');
    m_host.Queue(MessageType::KeyUp, 'P');
    const int frames = m_host.m_video->m_endFrameCount;
    const int presents = m_host.m_video->m_presentCount;
    // The first of these passes takes the key before it would run a frame, which is why the frame
    // count does not move even by one.
    for (int pass = 0; pass < 5; ++pass) EXPECT_FALSE(Pass());
    EXPECT_TRUE(m_app.m_paused);
    EXPECT_EQ(m_host.m_video->m_endFrameCount, frames) << "no frame runs";
    EXPECT_EQ(m_host.m_video->m_presentCount, presents + 5) << "the last picture is shown on";
    EXPECT_EQ(m_host.m_sound->m_volume, 0);
    EXPECT_EQ(m_host.m_titles.back(), title + " - Pause");

    m_host.Queue(MessageType::KeyDown, 'P');
    // Here too the key is taken before the frame, so the pass that ends the pause already runs
    // one.
    EXPECT_FALSE(Pass());
    EXPECT_FALSE(m_app.m_paused);
    EXPECT_EQ(m_host.m_video->m_endFrameCount, frames + 1);
    EXPECT_EQ(m_host.m_sound->m_volume, 100);
    EXPECT_EQ(m_host.m_titles.back(), title);

    // A reset, like a new cartridge, plays again.
    WindowProc(m_app, {MessageType::KeyDown, 'P', 0});
    // Makes sure that the reset below meets a paused machine; otherwise the check after it would
    // say nothing.
    ASSERT_TRUE(m_app.m_paused);
    WindowProc(m_app, {MessageType::Command, IDM_RESET, 0});
    EXPECT_FALSE(m_app.m_paused);
    EXPECT_EQ(m_host.m_sound->m_volume, 100);
}

// Fast-forward raises the number of frames in a pass but not the amount of sound, which has to
// follow the clock alone.
TEST_F(ApplicationTest, HoldingTabRunsAheadWithoutPilingUpSound) {
    Start();
    LoadCartridge(m_app, WriteImage("fast", 0x00, false));
    // Moves the clock by one sixtieth of a second before each pass and returns how many frames
    // were finished. Without the advance no time would go by for the sound and the pacing to
    // follow.
    auto passFrames = [&](int passes) {
        const int before = m_host.m_video->m_endFrameCount;
        for (int pass = 0; pass < passes; ++pass) {
            m_host.m_counter.AdvanceSeconds(1, 60);
            EXPECT_FALSE(Pass());
        }
        return m_host.m_video->m_endFrameCount - before;
    };
    // Lets the start settle, so that the counts below measure steady running.
    passFrames(10);
    // Sixty passes cover one second, in which the console makes 60.0988 frames. The count can be
    // off by one depending on where the frames fall.
    EXPECT_NEAR(passFrames(60), 60, 1);
    m_host.Queue(MessageType::KeyDown, VK_TAB);
    // The virtual clock stands within a pass, so every pass runs the cap (the
    // PPU's frames end a few dots off the schedule's).
    EXPECT_NEAR(passFrames(60), 60 * FAST_FORWARD_MAX_FRAMES, 3);
    EXPECT_EQ(m_host.m_sound->m_volume, 0) << "running fast is silent: its sound could only be heard in pieces";
    m_host.Queue(MessageType::KeyUp, VK_TAB);
    passFrames(1);
    EXPECT_EQ(m_host.m_sound->m_volume, 100);
    EXPECT_NEAR(passFrames(60), 60, 1);

    // Whatever ran ahead, the sound written stays in step with the clock.
    const double seconds = static_cast<double>(m_host.m_counter.m_now) / CVirtualCounter::FREQUENCY;
    // The clock has moved through 10 + 60 + 60 + 1 + 60 = 191 passes, about 3.18 seconds. The fast
    // second is among them with many more frames than the others, yet it may add no more than a
    // second of sound.
    EXPECT_NEAR(static_cast<double>(m_host.m_sound->Stream().size()), seconds * CSoundRenderer::SAMPLE_RATE, 400.0);
}

// F11 and Alt+Enter share one state, so either can undo the other.
TEST_F(ApplicationTest, F11AndAltEnterToggleFullscreen) {
    Start();
    AppMessage altEnter(MessageType::KeyDown, VK_RETURN);
    altEnter.alt = true;
    WindowProc(m_app, {MessageType::KeyDown, VK_F11, 0});
    WindowProc(m_app, {MessageType::KeyDown, VK_RETURN, 0});  // Enter alone does nothing
    WindowProc(m_app, altEnter);
    WindowProc(m_app, altEnter);
    // F11 asks for true, the two Alt+Enter for false and true; Enter without Alt adds no entry.
    EXPECT_EQ(m_host.m_fullscreenRequests, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(m_app.m_fullscreen);
    m_host.m_fullscreenFails = true;
    WindowProc(m_app, {MessageType::KeyDown, VK_F11, 0});
    // The refused request was for leaving fullscreen, so the state has to stay true: it follows
    // what the host did, not what was asked.
    EXPECT_TRUE(m_app.m_fullscreen) << "a refused change leaves the state as it is";
    EXPECT_EQ(m_host.m_quitPosts, 0);
}

// A dropped file is loaded like a chosen one, once through the queue and a pass and then directly
// through WindowProc.
TEST_F(ApplicationTest, DroppedNesFileLoadsAndOtherFilesAreRefused) {
    Start();
    const std::string first = WriteImage("dropped", 0x00, false);
    AppMessage drop(MessageType::DropFile);
    drop.path = first;
    m_host.m_queue.push_back(drop);
    EXPECT_FALSE(Pass());
    EXPECT_TRUE(m_app.m_system->m_cartridge->m_loaded);
    EXPECT_EQ(m_app.m_cartridgePath, first);
    EXPECT_EQ(m_host.m_titles.back(), "Varnix - varnix_app_dropped [Platz 1]");

    const std::filesystem::path text = std::filesystem::temp_directory_path() / "varnix_app_notes.txt";
    std::ofstream(text) << "not a cartridge";
    drop.path = text.string();
    WindowProc(m_app, drop);
    ASSERT_EQ(m_host.m_messageBoxes.size(), 1u);
    // This text has no second line with a reason, unlike the refusals that come from reading a
    // cartridge.
    EXPECT_EQ(m_host.m_messageBoxes[0].text, "This cartridge is not supported.");
    EXPECT_EQ(m_app.m_cartridgePath, first) << "the running cartridge stays";
    drop.path = WriteImage("UPPER", 0x00, true);
    WindowProc(m_app, drop);
    EXPECT_EQ(m_app.m_system->m_tvSystem, TV_PAL) << "the extension in any case";
}

// The slot is the digit itself, '7' choosing slot 7, and the title follows in the same call
// without waiting for a pass. Both ends of the range, 0 and 9, are among the keys.
TEST_F(ApplicationTest, DigitKeysChooseTheStateSlotShownInTheTitle) {
    Start();
    LoadCartridge(m_app, WriteImage("slots", 0x00, false));
    for (const int key : {'0', '7', '9'}) {
        WindowProc(m_app, {MessageType::KeyDown, key, 0});
        EXPECT_EQ(m_app.m_stateSlot, key - '0');
        EXPECT_EQ(m_host.m_titles.back(), "Varnix - varnix_app_slots [Platz " + std::string(1, static_cast<char>(key)) + "]");
    }
}

// Runs the counting program on a cartridge with battery RAM. Its byte at $6000 changes constantly
// and so tells whether the save file is up to date. The byte wraps at 256, so tests compare for
// equal or different, not for larger.
class BatteryShellTest : public ApplicationTest {
protected:
    void SetUp() override {
        ApplicationTest::SetUp();
        // Named after the running test, so that the tests of this class do not meet in one folder.
        m_folder = std::filesystem::temp_directory_path() /
                   ("varnix_app_battery_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // An earlier run that broke off may have left a save file here, which would be read as
        // battery RAM at the next load.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        m_rom = WriteImage("counter", 0x02, false, true, m_folder);
        m_sav = m_folder / "varnix_app_counter.sav";
    }
    // The order matters: the base's TearDown shuts the shell down, which may still write the RAM
    // into this folder, so the folder goes afterwards.
    void TearDown() override {
        ApplicationTest::TearDown();
        std::filesystem::remove_all(m_folder);
    }

    // The counter at $6000 as the file holds it; -1 without a file.
    int SavedCount() const {
        std::ifstream file(m_sav, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        // The whole 8 KB of RAM has to be there; a shorter file counts as no file.
        if (bytes.size() != 8192) return -1;
        // The cast keeps the count between 0 and 255. With a signed char a stored 255 would come
        // back as -1, the answer for "no file".
        return static_cast<uint8_t>(bytes[0]);
    }
    // The first byte of this RAM is what the program sees at $6000. The component is looked up on
    // each call, so a reload in between does no harm.
    uint8_t RamCount() const { return GetComponentAs<CMemory>(m_app.m_system, SLOT_PRG_RAM)->m_data[0]; }

    std::filesystem::path m_folder;
    std::string m_rom;
    std::filesystem::path m_sav;
};

// The four runs share one save file, so each starts from the count that the run before it wrote.
TEST_F(BatteryShellTest, EveryWayOfQuittingWritesTheRamAndTheNextStartReadsIt) {
    const AppMessage quits[] = {
        {MessageType::KeyDown, VK_ESCAPE, 0},
        {MessageType::Command, IDM_EXIT, 0},
        {MessageType::Close, 0, 0},
        {MessageType::Quit, 0, 0},
    };
    int before = -1;
    for (const AppMessage& quit : quits) {
        CScriptedHost host;
        // Three key messages give the program passes to run in before the quit arrives; without
        // them the count might not move.
        for (int pass = 0; pass < 3; ++pass) host.Queue(MessageType::KeyDown, 'H');
        host.m_queue.push_back(quit);
        host.m_endWhenEmpty = true;
        EXPECT_EQ(RunShell(host, m_rom), 0);
        const int count = SavedCount();
        ASSERT_GE(count, 0) << "message " << static_cast<int>(quit.type);
        // Different rather than larger, because the count wraps after 255. The starting value of
        // -1 cannot equal a valid count, so the first round passes on its own merit.
        EXPECT_NE(count, before) << "the count moved on and was written";
        before = count;
    }
    // The next start finds the count where the last run left it.
    Start();
    LoadCartridge(m_app, m_rom);
    // Read before the first pass, while the program has not yet had a chance to add to it.
    EXPECT_EQ(RamCount(), before);
    EXPECT_NE(m_log.str().find("- Battery RAM read from " + m_sav.string()), std::string::npos) << m_log.str();
}

// The first part watches the regular writing while the program runs, the second the writing when a
// cartridge is replaced.
TEST_F(BatteryShellTest, RamIsWrittenWithinTwoSecondsOfAChangeAndWhenAnotherCartridgeIsLoaded) {
    Start();
    LoadCartridge(m_app, m_rom);
    // The program counts on and on: a write each 1.5 s at the latest.
    int64_t lastWrite = -1;
    // Five seconds in steps of a sixtieth, enough for several rounds of writing.
    for (int pass = 1; pass <= 300; ++pass) {
        m_host.m_counter.AdvanceSeconds(1, 60);
        ASSERT_FALSE(Pass());
        // The program keeps changing the byte, so file and RAM being equal at the end of a pass is
        // taken as the sign of a write in that pass.
        if (SavedCount() == RamCount()) lastWrite = pass;
        // 120 passes of a sixtieth are the two seconds allowed.
        ASSERT_LT(pass - lastWrite, 120) << "pass " << pass << ": nothing written for two seconds";
    }
    EXPECT_TRUE(m_host.m_messageBoxes.empty());

    // The RAM goes to its file when the cartridge makes room for another.
    for (int pass = 0; pass < 10; ++pass) ASSERT_FALSE(Pass());
    // Taken before the load, since the other cartridge takes the place of this one and its RAM.
    const uint8_t count = RamCount();
    LoadCartridge(m_app, WriteImage("other", 0x00, false));
    EXPECT_EQ(SavedCount(), count);
}

// The load that is refused writes the RAM as it stands; the running
// cartridge keeps its file and goes on saving into it.
TEST_F(BatteryShellTest, ARefusedLoadKeepsTheRunningCartridgesFile) {
    Start();
    LoadCartridge(m_app, m_rom);
    for (int pass = 0; pass < 10; ++pass) ASSERT_FALSE(Pass());
    LoadCartridge(m_app, WriteImage("battery_refused", 0x60, false));
    ASSERT_EQ(m_host.m_messageBoxes.size(), 1u);
    // No pass has run since the refusal, so the file must hold just what the RAM holds now.
    const int atRefusal = SavedCount();
    EXPECT_EQ(atRefusal, RamCount());
    // 200 passes make a little over three seconds, longer than the shell may take between two
    // writes.
    for (int pass = 0; pass < 200; ++pass) {
        m_host.m_counter.AdvanceSeconds(1, 60);
        ASSERT_FALSE(Pass());
    }
    EXPECT_NE(SavedCount(), atRefusal) << "the count goes on being written";
    EXPECT_EQ(m_host.m_messageBoxes.size(), 1u);
}

// A failing write must be reported, but not again at each later attempt.
TEST_F(BatteryShellTest, AWriteThatFailsIsShownOnce) {
    Start();
    LoadCartridge(m_app, m_rom);
    ASSERT_FALSE(Pass());
    // A folder takes the place of the file after the load.
    std::filesystem::remove(m_sav);
    // The folder gets a child on purpose: a folder with something in it can neither be opened for
    // writing as a file nor be replaced by renaming a file onto it.
    std::filesystem::create_directories(m_sav / "in the way");
    // Five seconds hold several attempts at writing, and still a single box is expected.
    for (int pass = 0; pass < 300; ++pass) {
        m_host.m_counter.AdvanceSeconds(1, 60);
        ASSERT_FALSE(Pass());
    }
    ASSERT_EQ(m_host.m_messageBoxes.size(), 1u);
    EXPECT_NE(m_host.m_messageBoxes[0].text.find(m_sav.string()), std::string::npos) << m_host.m_messageBoxes[0].text;
    EXPECT_TRUE(std::filesystem::is_directory(m_sav / "in the way"));
}

// Fills two slots with different counts, one by key and one by menu, and fetches them back the
// same way. It then tries a slot without a file and one with a damaged file.
TEST_F(ApplicationTest, F5AndF7AndTheMenuSaveAndLoadTheSlotsState) {
    Start();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "varnix_app_states";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string rom = WriteImage("states", 0x02, false, true, folder);
    // With nothing loaded the request is answered by a box, which stays the only one until the
    // empty slot further down; that is why the count is still 1 after the good saves and loads.
    WindowProc(m_app, {MessageType::KeyDown, VK_F7, 0});
    ASSERT_EQ(m_host.m_messageBoxes.size(), 1u);
    EXPECT_EQ(m_host.m_messageBoxes[0].text, "Es ist keine Cartridge geladen.");

    LoadCartridge(m_app, rom);
    // Looks the RAM up on each call instead of holding a pointer, so it stays right when a load
    // puts another component into the slot.
    auto count = [&] { return GetComponentAs<CMemory>(m_app.m_system, SLOT_PRG_RAM)->m_data[0]; };
    for (int pass = 0; pass < 5; ++pass) ASSERT_FALSE(Pass());
    WindowProc(m_app, {MessageType::KeyDown, '3', 0});
    WindowProc(m_app, {MessageType::KeyDown, VK_F5, 0});
    // Read with no pass after the save, so it is the count that went into the file.
    const uint8_t inSlot3 = count();
    EXPECT_TRUE(std::filesystem::exists(folder / "varnix_app_states.state3"));
    for (int pass = 0; pass < 5; ++pass) ASSERT_FALSE(Pass());
    WindowProc(m_app, {MessageType::KeyDown, '4', 0});
    WindowProc(m_app, {MessageType::Command, IDM_SAVE_STATE, 0});
    const uint8_t inSlot4 = count();
    EXPECT_TRUE(std::filesystem::exists(folder / "varnix_app_states.state4"));
    // If the two slots held the same count, the loads below could not show which one was fetched.
    ASSERT_NE(inSlot3, inSlot4);

    for (int pass = 0; pass < 5; ++pass) ASSERT_FALSE(Pass());
    WindowProc(m_app, {MessageType::KeyDown, '3', 0});
    WindowProc(m_app, {MessageType::KeyDown, VK_F7, 0});
    EXPECT_EQ(count(), inSlot3);
    WindowProc(m_app, {MessageType::KeyDown, '4', 0});
    WindowProc(m_app, {MessageType::Command, IDM_LOAD_STATE, 0});
    EXPECT_EQ(count(), inSlot4);
    EXPECT_EQ(m_host.m_messageBoxes.size(), 1u);

    // An empty slot and a damaged file say why and change nothing.
    WindowProc(m_app, {MessageType::KeyDown, '9', 0});
    WindowProc(m_app, {MessageType::KeyDown, VK_F7, 0});
    ASSERT_EQ(m_host.m_messageBoxes.size(), 2u);
    EXPECT_EQ(m_host.m_messageBoxes[1].text, "In diesem Platz ist kein Zustand gespeichert.");
    // Cuts the file short to make it incomplete; the load must notice this before it touches the
    // machine, whose count stays at slot 4's.
    std::filesystem::resize_file(folder / "varnix_app_states.state3", 100);
    WindowProc(m_app, {MessageType::KeyDown, '3', 0});
    WindowProc(m_app, {MessageType::KeyDown, VK_F7, 0});
    ASSERT_EQ(m_host.m_messageBoxes.size(), 3u);
    EXPECT_EQ(m_host.m_messageBoxes[2].text, "Die Zustandsdatei ist besch\xC3\xA4" "digt oder unvollst\xC3\xA4" "ndig.");
    EXPECT_EQ(count(), inSlot4);
    // Shut down first, because that may write the battery RAM into the folder. The fresh AppState
    // then tells TearDown that nothing is left to do.
    Shutdown(m_app);
    m_app = AppState();
    std::filesystem::remove_all(folder);
}

// Notices are the short texts on the picture, apart from the message boxes; a refused cartridge
// has to appear as both.
TEST_F(ApplicationTest, NoticesOnThePictureSayWhatHappened) {
    Start();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "varnix_app_notices";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string rom = WriteImage("notices", 0x00, false, false, folder);
    LoadCartridge(m_app, rom);
    // Each row: a key, and the notice it leaves on the picture.
    const struct {
        int key;
        const char* notice;
    } rows[] = {
        {'3', "Platz 3"},
        {VK_F5, "Zustand gespeichert (Platz 3)"},
        {VK_F7, "Zustand geladen (Platz 3)"},
        {'P', "Pause"},
        {'P', "Weiter"},
        {VK_TAB, "Schnelllauf"},
        {'8', "Platz 8"},
        {VK_F7, "In diesem Platz ist kein Zustand gespeichert."},
    };
    // The rows build on each other: slot 3 is chosen, saved and then loaded, P pauses and resumes,
    // and slot 8 is still empty because the folder was made anew.
    for (const auto& row : rows) {
        // Cleared for each key, so that the last notice cannot be left over from the row before.
        m_host.m_notices.clear();
        WindowProc(m_app, {MessageType::KeyDown, row.key, 0});
        ASSERT_FALSE(m_host.m_notices.empty()) << row.notice;
        EXPECT_EQ(m_host.m_notices.back(), row.notice);
    }
    // A refused cartridge is said on the picture as well as in the box.
    m_host.m_notices.clear();
    LoadCartridge(m_app, (folder / "missing.nes").string());
    ASSERT_EQ(m_host.m_notices.size(), 1u);
    EXPECT_EQ(m_host.m_notices[0], m_host.m_messageBoxes.back().text);
    std::filesystem::remove_all(folder);
}

// The same key twice: the first press leaves fullscreen without posting a quit, the second finds a
// window and posts one.
TEST_F(ApplicationTest, EscapeLeavesFullscreenAndQuitsOnlyInTheWindow) {
    Start();
    WindowProc(m_app, {MessageType::KeyDown, VK_F11, 0});
    ASSERT_TRUE(m_app.m_fullscreen);
    WindowProc(m_app, {MessageType::KeyDown, VK_ESCAPE, 0});
    EXPECT_FALSE(m_app.m_fullscreen);
    EXPECT_EQ(m_host.m_fullscreenRequests, (std::vector<bool>{true, false}));
    EXPECT_EQ(m_host.m_quitPosts, 0) << "Escape in fullscreen only leaves it";
    WindowProc(m_app, {MessageType::KeyDown, VK_ESCAPE, 0});
    EXPECT_EQ(m_host.m_quitPosts, 1);
}

// A state loaded during a pause should be seen at once, although no pass runs a frame then. The
// picture is compared with that of the frame after the save, and the machine with the state
// itself.
TEST_F(ApplicationTest, AStateLoadedWhilePausedShowsAtOnceAndStaysAsLoaded) {
    Start();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "varnix_app_paused_load";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path rom = folder / "demo.nes";
    // Works on a copy, so that the state files land in the test's folder and not beside the demo
    // itself.
    std::filesystem::copy_file(VARNIX_DEMO_ROM, rom);
    LoadCartridge(m_app, rom.string());
    auto picture = [&] {
        const uint32_t* bits = m_host.m_video->FinishedPicture();
        // Copies the pixels, because the renderer's own picture changes with the frames that
        // follow.
        return std::vector<uint32_t>(bits, bits + CMemoryRenderer::WIDTH * CMemoryRenderer::VISIBLE_HEIGHT);
    };
    for (int pass = 0; pass < 90; ++pass) ASSERT_FALSE(Pass());
    WindowProc(m_app, {MessageType::KeyDown, VK_F5, 0});
    const std::vector<uint8_t> saved = EncodeState(*m_app.m_system);
    ASSERT_FALSE(Pass());
    // The picture of the first frame run from the saved state. This is what a load during the
    // pause has to bring onto the screen.
    const std::vector<uint32_t> afterSave = picture();
    for (int pass = 0; pass < 200; ++pass) ASSERT_FALSE(Pass());
    WindowProc(m_app, {MessageType::KeyDown, 'P', 0});
    ASSERT_FALSE(Pass());
    ASSERT_NE(picture(), afterSave) << "the demo's picture must have moved on for this test";
    WindowProc(m_app, {MessageType::KeyDown, VK_F7, 0});
    // No pass lies between the key and this check, so the load itself has to produce the picture.
    EXPECT_EQ(picture(), afterSave) << "the loaded state's picture is shown while still paused";
    // Showing the picture must not leave the machine a frame further on: its encoded state has to
    // match the saved one byte for byte.
    EXPECT_EQ(EncodeState(*m_app.m_system), saved) << "the machine stands where the state put it";
    EXPECT_TRUE(m_app.m_paused);
    std::filesystem::remove_all(folder);
}

// Changes settings in one run, shuts down and looks for them in a second run with a new AppState
// and a new host, so that nothing but the file can carry them over.
TEST_F(ApplicationTest, SettingsSurviveARestart) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "varnix_app_settings";
    fs::remove_all(folder);
    fs::create_directories(folder / "games");
    const std::string first = WriteImage("first", 0x00, false, false, folder / "games");
    const std::string second = WriteImage("second", 0x00, false, false, folder / "games");
    // Neither config nor varnix exists below the folder yet, so saving has to make them.
    const std::string settingsPath = (folder / "config" / "varnix" / "settings.ini").string();

    // Set before Start, as the settings are read while the application starts.
    m_app.m_settingsPath = settingsPath;
    Start();
    LoadCartridge(m_app, first);
    LoadCartridge(m_app, second);
    EXPECT_EQ(m_host.m_recent, (std::vector<std::string>{second, first}));
    WindowProc(m_app, {MessageType::Command, IDM_VOLUME_DOWN, 0});
    WindowProc(m_app, {MessageType::Command, IDM_VOLUME_DOWN, 0});
    // Two steps down of 10 each from the default of 100.
    EXPECT_EQ(m_host.m_sound->m_volume, 80);
    EXPECT_EQ(m_host.m_notices.back(), "Lautst\xC3\xA4rke 80 %");
    m_app.m_settings.m_bindings.SetKeys(CBindings::ButtonTarget(0, BUTTON_A), {'K'});
    m_host.m_scale = 3;
    Shutdown(m_app);
    ASSERT_TRUE(fs::exists(settingsPath));

    // The next run.
    m_app = AppState();
    // The old host's output pointers lead to destroyed objects; a new host begins without them and
    // with empty records.
    m_host = CScriptedHost();
    m_app.m_settingsPath = settingsPath;
    // Zero differs from both the saved 3 and the host's usual 2, so a 3 after the start can only
    // come from the file.
    m_host.m_scale = 0;
    Start();
    EXPECT_EQ(m_host.m_recent, (std::vector<std::string>{second, first}));
    EXPECT_EQ(m_host.m_scale, 3);
    EXPECT_EQ(m_host.m_sound->m_volume, 80);
    WindowProc(m_app, {MessageType::Command, IDM_OPEN, 0});
    ASSERT_EQ(m_host.m_openRequests.size(), 1u);
    EXPECT_EQ(std::string(m_host.m_openRequests[0].initialDirectory), (folder / "games").string());
    // The list reads second, first, so the entry after IDM_RECENT_FIRST is the older one. Loading
    // it moves it to the front, and the list becomes first, second.
    WindowProc(m_app, {MessageType::Command, IDM_RECENT_FIRST + 1, 0});
    EXPECT_EQ(m_app.m_cartridgePath, first) << "the second entry of the list is the older cartridge";
    WindowProc(m_app, {MessageType::KeyDown, 'K', 0});
    EXPECT_EQ(Buttons()[BUTTON_A], 1) << "the rebound key drives the joypad";
    WindowProc(m_app, {MessageType::KeyUp, 'K', 0});
    WindowProc(m_app, {MessageType::KeyDown, 'H', 0});
    EXPECT_EQ(Buttons()[BUTTON_A], 0) << "the old key no longer does";

    // A cartridge gone since is dropped from the list, with a message.
    fs::remove(second);
    m_host.m_messageBoxes.clear();
    // Because of the load above, this same entry now stands for the second cartridge, whose file
    // has just been removed.
    WindowProc(m_app, {MessageType::Command, IDM_RECENT_FIRST + 1, 0});
    EXPECT_EQ(m_host.m_recent, (std::vector<std::string>{first}));
    ASSERT_EQ(m_host.m_messageBoxes.size(), 1u);
    EXPECT_NE(m_host.m_messageBoxes[0].text.find(second), std::string::npos);
    Shutdown(m_app);
    m_app = AppState();
    fs::remove_all(folder);
}

// A bad line costs only itself: the good lines round it still count, and the log names each
// skipped line by its number.
TEST_F(ApplicationTest, ACorruptSettingsFileStartsWithTheDefaultsAndLogsTheSkippedLines) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "varnix_app_bad_settings";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path settingsPath = folder / "settings.ini";
    // One line of each kind: a value that is no number, a good line, one without an equals sign
    // and one with a key name that does not exist.
    std::ofstream(settingsPath) << "volume=loud\nmute=1\n\x01\x02garbage\nkey.pause=Nokey\n";
    m_app.m_settingsPath = settingsPath.string();
    Start();
    EXPECT_EQ(m_host.m_sound->m_volume, 0) << "the good line (mute) counts";
    // The good line had muted the sound, so this command switches it on again and brings the
    // volume behind it to light.
    WindowProc(m_app, {MessageType::Command, IDM_MUTE, 0});
    EXPECT_EQ(m_host.m_sound->m_volume, 100) << "the bad volume left the default";
    for (const char* line : {"line 1: bad value \"loud\" for volume skipped", "line 3: no \"name=value\" skipped",
                             "line 4: unknown key \"Nokey\" skipped"})
        EXPECT_NE(m_log.str().find(line), std::string::npos) << line << " in\n" << m_log.str();
    // A file that cannot be read at all: a folder in its place.
    Shutdown(m_app);
    fs::remove(settingsPath);
    // A folder stands where the file should be, so this is a path that exists but cannot be read
    // as settings. The start has to go on with the defaults.
    fs::create_directories(settingsPath);
    m_app = AppState();
    m_app.m_settingsPath = settingsPath.string();
    Start();
    EXPECT_EQ(m_host.m_sound->m_volume, 100);
    EXPECT_NE(m_log.str().find("not a regular file skipped"), std::string::npos) << m_log.str();
    Shutdown(m_app);
    m_app = AppState();
    fs::remove_all(folder);
}

#ifdef VARNIX_HAVE_STB
// Reads the file back with stb_image and compares it with the renderer's picture, pixel by pixel.
TEST_F(ApplicationTest, F12WritesThePictureShownAsAPngBesideTheSaves) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "varnix_app_screenshot";
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(VARNIX_DEMO_ROM, folder / "demo.nes");
    Start();
    LoadCartridge(m_app, (folder / "demo.nes").string());
    for (int pass = 0; pass < 120; ++pass) ASSERT_FALSE(Pass());
    WindowProc(m_app, {MessageType::KeyDown, VK_F12, 0});
    // No pass runs between the two presses, so both show the same picture and only the number in
    // the name keeps them apart.
    WindowProc(m_app, {MessageType::KeyDown, VK_F12, 0});
    ASSERT_TRUE(fs::exists(folder / "demo-1.png"));
    ASSERT_TRUE(fs::exists(folder / "demo-2.png")) << "a second screenshot does not write over the first";
    EXPECT_EQ(m_host.m_notices.back(), "Bildschirmfoto gespeichert: " + (folder / "demo-2.png").string());
    int width = 0;
    int height = 0;
    int channels = 0;
    // The last argument asks for three bytes a pixel whatever the file holds, which is what the
    // index i * 3 below depends on.
    uint8_t* rgb = stbi_load((folder / "demo-1.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(width, 256);
    EXPECT_EQ(height, 240);
    const uint32_t* shown = m_host.m_video->FinishedPicture();
    int wrong = 0;
    for (int i = 0; i < 256 * 240; ++i) {
        // Puts red, green and blue together as the renderer stores them: bytes 0x12, 0x34, 0x56
        // become 0x00123456. The comparison also requires the top byte of the shown pixel to be
        // zero.
        const uint32_t pixel = (uint32_t{rgb[i * 3]} << 16) | (uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
        if (pixel != shown[i]) ++wrong;
    }
    stbi_image_free(rgb);
    EXPECT_EQ(wrong, 0);
    fs::remove_all(folder);
}
#endif

// Takes one cartridge through three controls in turn: single frames during a pause, mute with a
// lowered volume, and a power cycle compared with a reset.
TEST_F(ApplicationTest, FrameAdvanceMuteAndPowerCycle) {
    Start();
    const std::string rom = WriteImage("advance", 0x02, false, true);
    LoadCartridge(m_app, rom);
    ASSERT_FALSE(Pass());
    // Frame advance: only while paused, one frame a press.
    const int frames = m_host.m_video->m_endFrameCount;
    // Pressed while running, the key must not be remembered either: the pause that follows runs no
    // extra frame.
    WindowProc(m_app, {MessageType::KeyDown, VK_OEM_5, 0});
    ASSERT_FALSE(Pass());
    EXPECT_EQ(m_host.m_video->m_endFrameCount, frames + 1) << "running: the key changes nothing";
    WindowProc(m_app, {MessageType::KeyDown, 'P', 0});
    ASSERT_FALSE(Pass());
    EXPECT_EQ(m_host.m_video->m_endFrameCount, frames + 1);
    WindowProc(m_app, {MessageType::KeyDown, VK_OEM_5, 0});
    // Two passes follow one press, and one frame in total shows that the request is used up by the
    // first of them.
    ASSERT_FALSE(Pass());
    ASSERT_FALSE(Pass());
    EXPECT_EQ(m_host.m_video->m_endFrameCount, frames + 2) << "one frame, then paused again";
    EXPECT_TRUE(m_app.m_paused);
    WindowProc(m_app, {MessageType::KeyDown, 'P', 0});

    // Mute silences and gives back the volume as it was.
    WindowProc(m_app, {MessageType::Command, IDM_VOLUME_DOWN, 0});
    EXPECT_EQ(m_host.m_sound->m_volume, 90);
    WindowProc(m_app, {MessageType::KeyDown, 'M', 0});
    EXPECT_EQ(m_host.m_sound->m_volume, 0);
    EXPECT_EQ(m_host.m_notices.back(), "Ton aus");
    WindowProc(m_app, {MessageType::Command, IDM_MUTE, 0});
    EXPECT_EQ(m_host.m_sound->m_volume, 90);

    // A power cycle clears the console's RAM, which a reset keeps.
    for (int pass = 0; pass < 5; ++pass) ASSERT_FALSE(Pass());
    CMemory* ram = GetComponentAs<CMemory>(m_app.m_system, SLOT_CPU_RAM);
    // A byte that the counting program does not write, so it can change only through the reset or
    // the power cycle.
    ram->m_data[0x123] = 0x5A;
    WindowProc(m_app, {MessageType::Command, IDM_RESET, 0});
    EXPECT_EQ(ram->m_data[0x123], 0x5A);
    WindowProc(m_app, {MessageType::Command, IDM_POWER_CYCLE, 0});
    // Looked up again, since the power cycle may have put another object into the slot and left
    // the old pointer stale.
    ram = GetComponentAs<CMemory>(m_app.m_system, SLOT_CPU_RAM);
    EXPECT_EQ(ram->m_data[0x123], 0);
    EXPECT_NE(GetComponentAs<CMemory>(m_app.m_system, SLOT_PRG_RAM)->m_data[0], 0) << "battery RAM outlives it";
    EXPECT_TRUE(m_app.m_system->m_cartridge->m_loaded);
    EXPECT_EQ(m_host.m_notices.back(), "Aus- und eingeschaltet");
    // The shutdown writes the battery RAM beside the cartridge, so both files can be removed only
    // after it.
    Shutdown(m_app);
    m_app = AppState();
    std::filesystem::remove(rom);
    std::filesystem::remove(std::filesystem::path(rom).replace_extension(".sav"));
}

// Records a stretch of play, rewinds it and compares each step with what was shown the first time,
// then lets go and checks that play goes on from that point.
TEST_F(ApplicationTest, HoldingBackspacePlaysTheGameBackwardsSilently) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "varnix_app_rewind";
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(VARNIX_DEMO_ROM, folder / "demo.nes");
    Start();
    LoadCartridge(m_app, (folder / "demo.nes").string());
    auto picture = [&] {
        const uint32_t* bits = m_host.m_video->FinishedPicture();
        return std::vector<uint32_t>(bits, bits + CMemoryRenderer::WIDTH * CMemoryRenderer::VISIBLE_HEIGHT);
    };
    // The picture after every pass of play, and the machine after pass 40.
    std::vector<std::vector<uint32_t>> played;
    // Compares the CPU's RAM and the nametables, byte for byte, as a sample of the machine; the
    // pictures cover what can be seen.
    auto memory = [&] {
        std::vector<uint8_t> bytes;
        for (int slot : {SLOT_CPU_RAM, SLOT_NAMETABLE_RAM}) {
            const CMemory* block = GetComponentAs<CMemory>(m_app.m_system, slot);
            bytes.insert(bytes.end(), block->m_data.get(), block->m_data.get() + block->m_size);
        }
        return bytes;
    };
    std::vector<uint8_t> atPass40;
    // One pass more than 400, because the state kept after pass 400 is shown by the picture of
    // pass 401, which is played[400].
    for (int pass = 1; pass <= 401; ++pass) {  // played[k]: the picture of pass k + 1
        ASSERT_FALSE(Pass());
        played.push_back(picture());
        if (pass == 40) atPass40 = memory();
    }
    const size_t kept = m_app.m_rewind.Count();
    EXPECT_EQ(kept, 400u / CRewindRing::INTERVAL_FRAMES);

    WindowProc(m_app, {MessageType::KeyDown, VK_BACK, 0});
    EXPECT_EQ(m_host.m_sound->m_volume, 0) << "silent while rewinding";
    EXPECT_EQ(m_host.m_notices.back(), "Zur\xC3\xBC" "ckspulen");
    // Each pass back shows the picture one frame after a kept state: the
    // state after pass 4k shows the picture of pass 4k + 1.
    const size_t back = kept - 40 / CRewindRing::INTERVAL_FRAMES + 1;
    // With a state every 4 passes there are 100, and going back to pass 40 takes 100 - 10 + 1 = 91
    // steps. Step 1 looks at the state of pass 400 and compares with played[400]; step 91 gives
    // (100 - 91 + 1) * 4 = 40 and compares with played[40].
    for (size_t step = 1; step <= back; ++step) {
        ASSERT_FALSE(Pass());
        const size_t pass = (kept - step + 1) * CRewindRing::INTERVAL_FRAMES;  // where the state was kept
        ASSERT_EQ(picture(), played[pass]) << "step " << step << " back should show the picture of pass " << pass + 1;
    }
    EXPECT_EQ(memory(), atPass40) << "the machine stands where it was after pass 40";
    EXPECT_NE(played[40], played[399]) << "the demo's picture must move for this test";
    WindowProc(m_app, {MessageType::KeyUp, VK_BACK, 0});
    EXPECT_EQ(m_host.m_sound->m_volume, 100);
    ASSERT_FALSE(Pass());
    // The machine stands after pass 40, so the next frame is that of pass 41 once more, found at
    // index 40.
    EXPECT_EQ(picture(), played[40]) << "play goes on from there as it went the first time";
    EXPECT_GE(CRewindRing::SLOTS * CRewindRing::INTERVAL_FRAMES, 30u * 60u) << "at least 30 seconds deep";
    fs::remove_all(folder);
}

// The ring has two limits, a number of states and a block of memory. Small states run into the
// first, large ones into the second, and in both cases the oldest have to give way.
TEST(RewindRingTest, KeepsTheNewestWithinItsBlockAndCount) {
    CRewindRing ring;
    EXPECT_FALSE(ring.Push({1})) << "nothing before Prepare";
    ring.Prepare();
    // Small states: the count bounds the ring.
    for (size_t i = 0; i < CRewindRing::SLOTS + 5; ++i)
        ASSERT_TRUE(ring.Push({static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)}));
    // Five more than fit were pushed, so numbers 0 to 4 must be gone and the rest kept.
    EXPECT_EQ(ring.Count(), CRewindRing::SLOTS);
    std::vector<uint8_t> state;
    // The test compares before it counts down, so the body sees SLOTS + 4 first and 5 last:
    // exactly SLOTS states, newest first. Each holds its number in two bytes, the low one in
    // front.
    for (size_t i = CRewindRing::SLOTS + 5; i-- > 5;) {
        ASSERT_TRUE(ring.PopNewest(state));
        ASSERT_EQ(state, (std::vector<uint8_t>{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)}));
    }
    EXPECT_FALSE(ring.PopNewest(state)) << "the oldest five were written over";

    // Large states of different sizes: the block bounds it; they wrap round
    // its end, and the newest are always there, whole.
    ring.Prepare();
    // Three unequal sizes make the states start at shifting places in the block. The 400 pushes
    // come to about 277 million bytes.
    const size_t sizes[] = {300000, 1000001, 777777};
    size_t pushed = 0;
    for (; pushed < 400; ++pushed) {
        std::vector<uint8_t> big(sizes[pushed % 3], static_cast<uint8_t>(pushed));
        // The high part of the number goes into the first byte and the low part fills the rest:
        // state 300 begins with 1 and goes on with 44. Reading both ends later shows whether a
        // neighbour has written into it.
        big.front() = static_cast<uint8_t>(pushed >> 8);
        ASSERT_TRUE(ring.Push(big));
        ASSERT_LE(ring.BytesKept(), CRewindRing::MEMORY_BYTES);
    }
    // Leaves room for two of the largest states: space at the end of the block that the next one
    // did not fit into, and space freed for a new one.
    EXPECT_GT(ring.BytesKept(), CRewindRing::MEMORY_BYTES - 2 * 1000001) << "the block is used";
    const size_t kept = ring.Count();
    for (size_t age = 0; age < kept; ++age) {
        // Age 0 is the last state pushed, number 399; its size and contents follow from the number
        // by the same rule as in the loop above.
        const size_t i = pushed - 1 - age;
        ASSERT_TRUE(ring.PopNewest(state));
        ASSERT_EQ(state.size(), sizes[i % 3]) << "state " << i;
        ASSERT_EQ(state.front(), static_cast<uint8_t>(i >> 8));
        ASSERT_EQ(state.back(), static_cast<uint8_t>(i)) << "state " << i;
    }
    EXPECT_FALSE(ring.PopNewest(state));
    EXPECT_FALSE(ring.Push(std::vector<uint8_t>(CRewindRing::MEMORY_BYTES + 1))) << "larger than the block";
}

// When the cartridge's folder cannot be written, saves go to a folder of the user's data, and the
// first save there says so. The test has to make an unwritable folder first, which differs between
// root and other users.
TEST_F(ApplicationTest, TheFirstSaveInTheFallbackFolderSaysWhere) {
    namespace fs = std::filesystem;
    // The process number keeps two test runs at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("varnix_app_fallback_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    const fs::path locked = folder / "locked";
    fs::create_directories(locked);
    // Permission bits do not stop root, so for root a small file system is mounted here and made
    // read-only after the cartridge is in it. Its 64 KB hold the image of 24,592 bytes.
    const bool mounted = ::geteuid() == 0 && ::mount("tmpfs", locked.c_str(), "tmpfs", 0, "size=64k") == 0;
    const std::string rom = WriteImage("fallback", 0x00, false, false, locked);
    if (mounted) ::mount("tmpfs", locked.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k");
    ::chmod(locked.c_str(), 0555);
    // Asks the system whether the folder is still writable instead of trusting the steps above, as
    // mounting can be refused. Without an unwritable folder there is nothing to test.
    if (::access(locked.c_str(), W_OK) == 0) {
        if (mounted) ::umount(locked.c_str());
        GTEST_SKIP() << "no unwritable folder could be made";
    }
    // Points the fallback into the test's own folder, before the application starts, so that the
    // user's real data stays untouched.
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    Start();
    LoadCartridge(m_app, rom);
    ASSERT_FALSE(Pass());
    m_host.m_notices.clear();
    WindowProc(m_app, {MessageType::KeyDown, VK_F5, 0});
    const fs::path saves = folder / "data" / "varnix" / "saves";
    EXPECT_TRUE(fs::exists(saves / ("varnix_app_fallback-" + ContentTag(rom) + ".state1")));
    // The first notice is the one about the saved state, the second names the folder. The next
    // save adds one notice, which brings the count to 3.
    ASSERT_EQ(m_host.m_notices.size(), 2u);
    EXPECT_EQ(m_host.m_notices[1], "Der Ordner der Cartridge ist schreibgesch\xC3\xBCtzt; gespeichert wird in " +
                                       saves.string());
    WindowProc(m_app, {MessageType::KeyDown, VK_F5, 0});
    EXPECT_EQ(m_host.m_notices.size(), 3u) << "said once";
    Shutdown(m_app);
    m_app = AppState();
    // The mount has to go before the folder below it can be removed, and the mode set back lets an
    // ordinary user delete what is inside.
    if (mounted) ::umount(locked.c_str());
    ::chmod(locked.c_str(), 0755);
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(folder);
}

// Sends the same scripted presses through the dialog twice, cancelled and then confirmed, and
// afterwards tries the editor by itself and the way back to the defaults.
TEST_F(ApplicationTest, TheBindingDialogRebindsKeysAndGoesBackToTheDefaults) {
    Start();
    const std::string rom = WriteImage("bindings", 0x00, false);
    LoadCartridge(m_app, rom);
    // J for A, Space (Start's) for B: Start loses Space; K for pausing.
    m_host.m_bindingPresses = {{CBindings::ButtonTarget(0, BUTTON_A), 'J'},
                               {CBindings::ButtonTarget(0, BUTTON_B), VK_SPACE},
                               {CBindings::ButtonTarget(1, BUTTON_UP), 'I'},
                               {CBindings::ActionTarget(Action::Pause), 'K'}};
    // Each row: a key, the joypad-1 and joypad-2 buttons it holds (-1: none).
    const struct {
        int key;
        int first;
        int second;
    } rows[] = {{'J', BUTTON_A, -1}, {'H', -1, -1}, {VK_SPACE, BUTTON_B, -1}, {'I', -1, BUTTON_UP}, {'W', BUTTON_UP, -1}};

    // Cancelled first, while the defaults are still in force, so that a change slipping through
    // would show in H.
    m_host.m_confirmBindings = false;
    WindowProc(m_app, {MessageType::Command, IDM_BINDINGS, 0});
    EXPECT_EQ(m_app.m_settings.m_bindings.ButtonOf(0, 'H'), BUTTON_A) << "a cancelled dialog changes nothing";

    m_host.m_confirmBindings = true;
    WindowProc(m_app, {MessageType::Command, IDM_BINDINGS, 0});
    // The rows cover a new key, the old key it replaced, a key taken from another button, a key
    // for joypad 2 and one that was left alone. Both joypads are looked at in full, so Space must
    // give B and no longer Start.
    for (const auto& row : rows) {
        WindowProc(m_app, {MessageType::KeyDown, row.key, 0});
        for (int b = 0; b < BUTTON_COUNT; ++b) {
            EXPECT_EQ(Buttons()[b], b == row.first ? 1 : 0) << "key " << row.key << " button " << b;
            EXPECT_EQ(m_app.m_controller2->m_buttons[b], b == row.second ? 1 : 0) << "key " << row.key;
        }
        WindowProc(m_app, {MessageType::KeyUp, row.key, 0});
    }
    WindowProc(m_app, {MessageType::KeyDown, 'K', 0});
    EXPECT_TRUE(m_app.m_paused);
    WindowProc(m_app, {MessageType::KeyDown, 'P', 0});
    EXPECT_TRUE(m_app.m_paused) << "P no longer pauses";
    // Escape while a target waits only stops the waiting.
    CBindingEditor editor(m_app.m_settings.m_bindings);
    // Escape could itself be taken for the new key, so the check below makes sure that A still has
    // the J it got from the dialog.
    editor.Listen(CBindings::ButtonTarget(0, BUTTON_A));
    EXPECT_TRUE(editor.Key(VK_ESCAPE));
    EXPECT_EQ(editor.Bindings().Keys(CBindings::ButtonTarget(0, BUTTON_A)), std::vector<int>{'J'});
    EXPECT_FALSE(editor.Key('Q')) << "no target waits";
    // A controller input goes to the waiting target beside its keys.
    editor.Listen(CBindings::ButtonTarget(1, BUTTON_A));
    EXPECT_TRUE(editor.PadInput(CBindings::PadInputOfName("FaceLeft")));
    EXPECT_EQ(editor.Bindings().PadInputs(CBindings::ButtonTarget(1, BUTTON_A)),
              std::vector<int>{CBindings::PadInputOfName("FaceLeft")});
    EXPECT_FALSE(editor.PadInput(CBindings::PadInputOfName("FaceTop"))) << "no target waits";
    // A controller's shoulder buttons run actions.
    AppMessage rewind(MessageType::ControllerAction, static_cast<int>(Action::Rewind), 1);
    WindowProc(m_app, {MessageType::KeyDown, 'K', 0});  // back from the pause
    WindowProc(m_app, rewind);
    // A controller's action is held like a key: pressed 1 begins the rewinding and pressed 0 ends
    // it.
    EXPECT_TRUE(m_app.m_rewinding);
    rewind.pressed = 0;
    WindowProc(m_app, rewind);
    EXPECT_FALSE(m_app.m_rewinding);

    // Without the old presses the dialog does nothing but restore, so the comparison below judges
    // that alone.
    m_host.m_bindingPresses.clear();
    m_host.m_restoreDefaults = true;
    WindowProc(m_app, {MessageType::Command, IDM_BINDINGS, 0});
    for (int target = 0; target < CBindings::TARGETS; ++target)
        EXPECT_EQ(m_app.m_settings.m_bindings.Keys(target), CBindings().Keys(target)) << CBindings::TargetName(target);
    std::filesystem::remove(rom);
}

}  // namespace

namespace {

// Reduces a picture to one number by mixing in each pixel and multiplying, so that the order of
// the pixels counts as well as their values. The multiplication is meant to overflow, which for an
// unsigned type simply wraps.
uint64_t PictureHash(const uint32_t* pixels) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (int i = 0; i < CMemoryRenderer::WIDTH * CMemoryRenderer::VISIBLE_HEIGHT; ++i) {
        hash ^= pixels[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// The window's video output as far as the shell can tell: the picture of
// every Present, by hash.
class CPresentRecorder : public CTrackedRenderer {
public:
    // Takes over the flag for the destruction but does not offer failing, which the tests using it
    // do not need.
    explicit CPresentRecorder(bool& destroyed) : CTrackedRenderer(false, destroyed) {}
    void Present() override {
        CTrackedRenderer::Present();
        // Keeps 8 bytes a picture. Storing the pixels of 600 pictures would take 600 * 256 * 240 *
        // 4 bytes, about 147 MB.
        m_shown.push_back(PictureHash(FinishedPicture()));
    }
    std::vector<uint64_t> m_shown;
};

// The window's sound device, played in simulated time: the looping buffer
// of the SDL output, whose player takes 512 samples a callback.
class CSimulatedDevice : public CSoundRenderer {
public:
    static constexpr uint32_t CHUNK = 512;
    // The buffer is told the size of the chunks the device takes, the same number that PlayChunk
    // asks for.
    CSimulatedDevice() : m_buffer(CHUNK) {}
    bool Initialize() override {
        // Each initialisation begins with a restarted buffer, at the start as well as after a
        // reset.
        m_buffer.Restart();
        return true;
    }
    // Turns the buffer's yes or no into the 0 or -1 that the interface returns.
    int32_t SetVolume(int32_t percent) override { return m_buffer.SetVolume(percent) ? 0 : -1; }
    int32_t Write(const int16_t* samples, uint32_t count) override {
        m_buffer.Write(samples, count);
        return 0;
    }
    void Rewind(uint32_t count) override { m_buffer.Rewind(count); }
    int32_t GetPosition() override { return 0; }
    // Gives the sound side the lead of written over played samples together with the lead it
    // should keep, both in samples. True says that the numbers are valid.
    bool ReadQueue(Queue& queue) override {
        queue.queued = static_cast<int32_t>(m_buffer.Lead());
        queue.target = static_cast<int32_t>(m_buffer.TargetLead());
        return true;
    }
    // One callback of the device: a chunk played; counts a chunk the
    // buffer could not fill once playback has started.
    void PlayChunk() {
        std::array<int16_t, CHUNK> out{};
        m_buffer.Play(out.data(), CHUNK);
        // Once set, m_started stays set. Chunks asked for before the first playback are not
        // counted as dry, because the buffer is then still filling up; from there on a buffer that
        // is not playing has run empty.
        if (m_buffer.Playing()) m_started = true;
        else if (m_started) ++m_dryChunks;
    }
    CLoopingSoundBuffer m_buffer;
    bool m_started = false;
    int m_dryChunks = 0;
};

// A scripted host whose outputs can be measured over a long run: the pictures are always recorded,
// while the sound goes to the simulated device only on request.
class CPacedHost : public CScriptedHost {
public:
    CRenderer* CreateVideoOutput() override {
        // m_recorder and m_video are the same object under two types, so what the base class and
        // its users read through m_video goes on working.
        m_recorder = new CPresentRecorder(m_videoDestroyed);
        m_video = m_recorder;
        return m_video;
    }
    CSoundRenderer* CreateSoundOutput() override {
        // With the device in use m_sound stays null, and without it m_device does; a test may
        // follow only the one it asked for.
        if (!m_simulatedDevice) return CScriptedHost::CreateSoundOutput();
        m_device = new CSimulatedDevice();
        return m_device;
    }
    // Has to be set before StartApplication, which asks for the sound output.
    bool m_simulatedDevice = false;
    CPresentRecorder* m_recorder = nullptr;
    CSimulatedDevice* m_device = nullptr;
};

}  // namespace

// Our frame cartridge moves its picture a pixel every frame: each pass must
// show the next one, none twice and none left out.
TEST_F(ApplicationTest, SixHundredPassesShowSixHundredFramesEachOnce) {
    if (std::string(VARNIX_FRAMES_ROM).empty()) GTEST_SKIP() << "the frame cartridge was not built (no ca65/ld65)";
    CPacedHost host;
    AppState app;
    app.m_host = &host;
    ASSERT_TRUE(StartApplication(app));
    LoadCartridge(app, VARNIX_FRAMES_ROM);
    ASSERT_TRUE(app.m_system->m_cartridge->m_loaded);
    int code = 0;
    for (int pass = 0; pass < 5; ++pass) ASSERT_FALSE(RunMainLoopPass(app, code));  // the picture is set up
    const CPPU& ppu = *GetComponentAs<CPPU>(app.m_system, SLOT_PPU);
    const uint32_t framesBefore = ppu.FrameCount();
    // Drops the pictures shown while the cartridge was setting up, so the list covers exactly the
    // passes counted below.
    host.m_recorder->m_shown.clear();
    for (int pass = 0; pass < 600; ++pass) {
        const uint32_t before = ppu.FrameCount();
        ASSERT_FALSE(RunMainLoopPass(app, code));
        ASSERT_EQ(ppu.FrameCount(), before + 1) << "one vertical blank in pass " << pass;
        // A pass that ended anywhere else would show a picture finished
        // earlier in it, and sooner or later hold two frames.
        ASSERT_GE(ppu.DotsBeforeVblank(), 341 * 262 - 16) << "pass " << pass << " ends where vertical blank starts";
    }
    EXPECT_EQ(ppu.FrameCount() - framesBefore, 600u) << "vertical blanks";
    ASSERT_EQ(host.m_recorder->m_shown.size(), 600u) << "pictures shown";
    // A set keeps equal hashes once. With 600 vertical blanks, 600 pictures shown and 600
    // different ones, no picture came twice and none was left out.
    std::set<uint64_t> distinct(host.m_recorder->m_shown.begin(), host.m_recorder->m_shown.end());
    EXPECT_EQ(distinct.size(), 600u) << "every picture shown once";
    Shutdown(app);
}

// A minute of the window in simulated time: the passes come at the
// display's refresh where it is close enough to the console's frame rate
// for the retrace to pace them, else at the console's own rate; the device
// plays 48,000 samples a second by its own clock. The sound must never run
// dry once it has started and never pile up, through a pause and a stretch
// of fast-forward too.
TEST_F(ApplicationTest, SoundNeitherRunsDryNorPilesUpOverAMinuteOfWindow) {
    if (std::string(VARNIX_TONES_ROM).empty()) GTEST_SKIP() << "the tone cartridge was not built (no ca65/ld65)";
    const struct {
        const char* name;
        double displayHertz;
        // At 48,048 the device takes 48 samples a second more than at 48,000. Over the minute that
        // makes 2,880, more than five chunks, which the sound has to make up for without running
        // dry.
        double deviceRate;  // samples a second
        bool retrace;
    } cases[] = {
        {"60 Hz display", 60.0, 48000.0, true},
        {"59.94 Hz display", 60000.0 / 1001.0, 48000.0, true},
        {"59.94 Hz display, device 0.1 % fast", 60000.0 / 1001.0, 48048.0, true},
        {"75 Hz display: paced to the console", 75.0, 48000.0, false},
        {"50 Hz display: paced to the console", 50.0, 48000.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPacedHost host;
        host.m_simulatedDevice = true;
        AppState app;
        app.m_host = &host;
        ASSERT_TRUE(StartApplication(app));
        LoadCartridge(app, VARNIX_TONES_ROM);
        ASSERT_TRUE(app.m_system->m_cartridge->m_loaded);
        const PassPeriod period = host.m_passPeriods.back();
        // Decides as the host's pacing would: a display near 60.0988 Hz sets the pace itself,
        // while 75 and 50 Hz are too far off and the passes come at the console's own rate.
        const bool retrace = CFramePacer::RetraceMatches(c.displayHertz, period);
        EXPECT_EQ(retrace, c.retrace);
        const double passHertz = retrace ? c.displayHertz : period.Hertz();
        CSimulatedDevice& device = *host.m_device;
        // The lead at which playback begins, used as the mark from which piling up is measured.
        const uint32_t resume = device.m_buffer.ResumeLead();
        uint32_t leastLead = UINT32_MAX;
        uint32_t mostLead = 0;
        int64_t chunks = 0;
        int code = 0;
        // Sixty seconds of passes: 3,600 at 60 Hz and 3,596 at 59.94 Hz, where the fraction is cut
        // off.
        const int passes = static_cast<int>(60.0 * passHertz);
        for (int pass = 0; pass < passes; ++pass) {
            // Paused for seconds 20-22, fast forward for seconds 40-42.
            const double seconds = pass / passHertz;
            const bool paused = seconds >= 20.0 && seconds < 22.0;
            const bool fast = seconds >= 40.0 && seconds < 42.0;
            // P toggles, so it is sent only when the wanted state differs from the shell's: once
            // at second 20 and once at second 22.
            if (paused != app.m_paused) {
                DispatchMessage(app, AppMessage{MessageType::KeyDown, 'P', 0});
                DispatchMessage(app, AppMessage{MessageType::KeyUp, 'P', 0});
            }
            // Tab works by holding, so the change to fast sends a press and the change back a
            // release.
            if (fast != app.m_fastForward) {
                AppMessage message{fast ? MessageType::KeyDown : MessageType::KeyUp, VK_TAB, 0};
                DispatchMessage(app, message);
            }
            // Chunk n is due at n * 512 / deviceRate seconds, one every 10.7 ms at 48,000, so a
            // pass of 16.7 ms sees one or two. Working from the total count keeps rounding from
            // adding up over the minute.
            while (static_cast<double>(chunks) * CSimulatedDevice::CHUNK / c.deviceRate <= seconds) {
                device.PlayChunk();
                ++chunks;
            }
            ASSERT_FALSE(RunMainLoopPass(app, code));
            // Before playback begins the lead is still growing from nothing, which would spoil the
            // smallest value.
            if (!device.m_started) continue;
            const uint32_t lead = device.m_buffer.Lead();
            leastLead = std::min(leastLead, lead);
            mostLead = std::max(mostLead, lead);
        }
        EXPECT_TRUE(device.m_started);
        EXPECT_EQ(device.m_dryChunks, 0) << "chunks the device found empty";
        // A pass's sound and a chunk above the start of playback at most:
        // far below where the player would skip ahead.
        EXPECT_LT(mostLead, resume + CLoopingSoundBuffer::SKIP_MARGIN / 2) << "the sound piles up";
        // At least one whole chunk is left after each pass, so the device's next request can be
        // met even before the next pass writes.
        EXPECT_GE(leastLead, CSimulatedDevice::CHUNK) << "the sound nearly ran dry";
        std::printf("%s: lead after a pass %u to %u samples (playback starts at %u), adjustment %d ppm\n", c.name,
                    leastLead, mostLead, resume, app.m_system->m_apu->m_rateControl.AdjustmentPpm());
        Shutdown(app);
    }
}
