// The desktop host's parts that need a display: run on a virtual X display
// (tests/app/host/run_under_xvfb.sh).
#include <gtest/gtest.h>

#include <SDL.h>
#include <zip.h>
// Takes effect only if defined before SDL_opengl.h, which then declares the prototypes of the GL
// extension functions.
#define GL_GLEXT_PROTOTYPES 1
#include <SDL_opengl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Application.h"
#include "app/host/SdlHost.h"
#include "apu/host/SDLSoundRenderer.h"
#include "ppu/PPU.h"
#include "ppu/PpuTestAccess.h"
#include "ppu/host/GLRenderer.h"
#include "cartridge/Cartridge.h"
#include "system/Controller.h"
#include "system/System.h"

namespace {

// Gives each test its own host with a window and, on request, a system whose PPU draws into the
// host's video output. A test calls ConnectVideo, then Initialize on m_video, before it touches
// the PPU's buffer. The two drain helpers turn queued SDL events into a list of messages. If no
// window can be made, the test is skipped.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_host = std::make_unique<CSdlHost>();
        // GTEST_SKIP leaves SetUp and keeps the test body from running; TearDown still runs and
        // copes with the pointers that were never filled.
        if (!m_host->CreateMainWindow("Varnix")) GTEST_SKIP() << "no display: " << SDL_GetError();
    }
    void TearDown() override {
        // The outputs go before the host, whose context they need.
        m_system.reset();
        // The system went first, as it was given a plain pointer to this output.
        m_video.reset();
        m_host.reset();
    }

    // A system connected to the host's video output.
    CPPU* ConnectVideo() {
        // The output comes back as a pointer to its base class and m_video takes ownership of it;
        // the cast holds only as long as the host makes a CGLRenderer.
        m_video.reset(static_cast<CGLRenderer*>(m_host->CreateVideoOutput()));
        m_system = std::make_unique<CSystem>();
        m_system->BuildComponents();
        m_system->ConnectRenderer(m_video.get());
        return GetComponentAs<CPPU>(m_system.get(), SLOT_PPU);
    }

    // Messages as they arrive, waiting up to two seconds for the first one:
    // events of a virtual joystick reach the queue only on a later pump.
    std::vector<AppMessage> DrainAtLeastOne() {
        for (int attempt = 0; attempt < 200; ++attempt) {
            std::vector<AppMessage> messages = Drain();
            // Returns with the first batch that is not empty and does not wait for stragglers, so
            // a caller expecting several messages cannot rely on it. After 200 empty tries the
            // list is empty and the caller's size check fails.
            if (!messages.empty()) return messages;
            SDL_Delay(10);
        }
        return {};
    }

    // All messages now pending.
    std::vector<AppMessage> Drain() {
        // Each PeekMessage also lets the host work through waiting SDL events, so some tests call
        // Drain for that effect and drop the result.
        std::vector<AppMessage> messages;
        AppMessage message;
        while (m_host->PeekMessage(message)) messages.push_back(message);
        return messages;
    }

    std::unique_ptr<CSdlHost> m_host;
    std::unique_ptr<CGLRenderer> m_video;
    std::unique_ptr<CSystem> m_system;
};

TEST_F(HostTest, VideoOutputLendsOneBufferAndRepeatedInitializeKeepsItThatWay) {
    CPPU* ppu = ConnectVideo();
    ASSERT_TRUE(m_video->Initialize());
    ASSERT_NE(TestAccess(ppu).m_frameBuffer, nullptr);
    EXPECT_GE(TestAccess(ppu).m_framePitch, 256);
    // The second call may replace the buffer, and then the PPU must have been given the new one:
    // the two pointers are compared below.
    ASSERT_TRUE(m_video->Initialize());
    uint32_t* bits = nullptr;
    int pitch = 0;
    m_video->GetFrameBuffer(&bits, &pitch);
    EXPECT_EQ(bits, TestAccess(ppu).m_frameBuffer) << "the PPU holds the one buffer now lent";
    EXPECT_EQ(pitch, TestAccess(ppu).m_framePitch * 4) << "the pitch in bytes is four times the PPU's";
    // One column stands for each row. All 256 rows of the buffer are looked at, 16 more than the
    // picture shows.
    for (int y = 0; y < 256; ++y)
        EXPECT_EQ(TestAccess(ppu).m_frameBuffer[y * TestAccess(ppu).m_framePitch + 17], 0u) << "row " << y << " starts black";
}

TEST_F(HostTest, PictureIsStretchedTo511At64WithPointSamplingAndBlackBelowRow240) {
    CPPU* ppu = ConnectVideo();
    ASSERT_TRUE(m_video->Initialize());
    // Columns alternate between red and green, so any blending of neighbours gives a colour that
    // is neither.
    auto source = [](int x, int y) -> uint32_t {
        if (y == 0) return 0x0000FF;  // the top row blue, to see which way up it is
        return (x % 2 == 0) ? 0xFF0000 : 0x00FF00;
    };
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 256; ++x) TestAccess(ppu).m_frameBuffer[y * TestAccess(ppu).m_framePitch + x] = source(x, y);
    m_video->EndFrame();
    ASSERT_NE(TestAccess(ppu).m_frameBuffer, nullptr) << "a fresh buffer is lent after the frame end";

    m_video->DrawBackBuffer(0, 0, CGLRenderer::BACK_BUFFER_WIDTH, CGLRenderer::BACK_BUFFER_HEIGHT);
    std::vector<uint8_t> pixels(640 * 511 * 4);
    glReadPixels(0, 0, 640, 511, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // The picture as shown: row 0 on top.
    auto shown = [&](int x, int row) {
        const uint8_t* p = &pixels[static_cast<size_t>(((510 - row) * 640 + x) * 4)];
        return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
    };
    // Row 478 gives 957 * 256 / 1022 = 239, the last picture row, and row 479 gives 240, the first
    // black one.
    for (int row = 0; row < 511; ++row) {
        // Each shown pixel takes the source pixel under its centre.
        const int sourceRow = (2 * row + 1) * 256 / (2 * 511);
        for (int x = 0; x < 640; ++x) {
            if (x < 64 || x >= 575) {
                ASSERT_EQ(shown(x, row), 0u) << "outside the picture, column " << x << " row " << row;
                continue;
            }
            const int column = x - 64;
            // Its centre gives 511 * 256 / 1022 = 128 exactly, the border of source columns 127
            // and 128, so either is right. Row 255 has the same tie but needs no exception, as
            // rows 127 and 128 are alike.
            if (column == 255) continue;  // exactly between two source pixels
            const int sourceColumn = (2 * column + 1) * 256 / (2 * 511);
            const uint32_t expected = sourceRow >= 240 ? 0u : source(sourceColumn, sourceRow);
            ASSERT_EQ(shown(x, row), expected) << "column " << x << " row " << row;
        }
    }
}

// A window without a GL context that counts its presents, to drive CGLRenderer down the path it
// takes without a device.
class CNoContextWindow : public CVideoWindow {
public:
    bool HasGLContext() override { return false; }
    void PresentWindow() override { ++m_presents; }
    int m_presents = 0;
};

TEST(VideoOutputWithoutDeviceTest, LendsNoBufferAndSkipsTheDevice) {
    CNoContextWindow window;
    CGLRenderer video(window);
    // Declared after the output it is connected to, so it is destroyed first.
    CSystem system;
    system.BuildComponents();
    system.ConnectRenderer(&video);
    auto* ppu = GetComponentAs<CPPU>(&system, SLOT_PPU);
    // A buffer lent beforehand: the null pointer checked below then proves that it was taken back,
    // not that none was ever set.
    uint32_t stale = 0;
    ppu->LendFrameBuffer(&stale, 256);
    EXPECT_FALSE(video.Initialize());
    EXPECT_EQ(TestAccess(ppu).m_frameBuffer, nullptr) << "the PPU's pixels go nowhere";
    video.EndFrame();
    EXPECT_EQ(TestAccess(ppu).m_frameBuffer, nullptr);
    video.Present();
    EXPECT_EQ(window.m_presents, 1);
}

TEST_F(HostTest, SoundOutputStartsAtCursor960AndRunsSilentWithoutADevice) {
    // "dummy" is SDL's own driver that plays nothing; the second name matches no driver, so
    // opening a device fails.
    for (const char* driver : {"dummy", "no-such-driver"}) {
        SCOPED_TRACE(driver);
        // Has to come before Initialize, as SDL picks the driver from this variable when its audio
        // starts.
        setenv("SDL_AUDIODRIVER", driver, 1);
        CSDLSoundRenderer sound;
        ASSERT_TRUE(sound.Initialize()) << "the program runs with or without sound";
        EXPECT_EQ(sound.HasDevice(), std::string(driver) == "dummy");
        EXPECT_EQ(sound.Buffer().WriteCursor(), 960u);
        const std::vector<int16_t> block(480, -9);
        sound.Write(block.data(), 480);
        sound.Rewind(100);
        // Writing moves the cursor on by 480 samples and Rewind takes it back by 100, to 1340.
        EXPECT_EQ(sound.Buffer().WriteCursor(), 960u + 480 - 100);
        EXPECT_EQ(sound.SetVolume(100), 0);
        EXPECT_EQ(sound.Buffer().VolumeHundredthsOfDecibel(), 0);
        ASSERT_TRUE(sound.Initialize());
        EXPECT_EQ(sound.Buffer().WriteCursor(), 960u) << "each Initialize starts over";
    }
    // The loop leaves the name without a driver in the environment, which later tests in this
    // process would inherit.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

TEST_F(HostTest, KeysBecomeVirtualKeyMessagesAndMouseMotionTakesNoPass) {
    // Takes out the events from opening the window, so that the counts below hold.
    Drain();
    auto push = [](Uint32 type, SDL_Keycode key, Uint8 repeat = 0) {
        SDL_Event event{};
        event.type = type;
        event.key.keysym.sym = key;
        event.key.repeat = repeat;
        SDL_PushEvent(&event);
    };
    for (int i = 0; i < 200; ++i) {
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        motion.motion.x = i;
        SDL_PushEvent(&motion);
    }
    push(SDL_KEYDOWN, SDLK_h);
    push(SDL_KEYDOWN, SDLK_h, 1);  // auto-repeat
    push(SDL_KEYDOWN, SDLK_SPACE);
    push(SDL_KEYUP, SDLK_h);
    push(SDL_KEYDOWN, SDLK_KP_PLUS);
    push(SDL_KEYDOWN, SDLK_ESCAPE);

    AppMessage message;
    ASSERT_TRUE(m_host->PeekMessage(message)) << "200 mouse motions do not hold back the key";
    EXPECT_EQ(message.type, MessageType::KeyDown);
    // Letters carry the upper-case code, whereas SDLK_h is the lower-case 'h'.
    EXPECT_EQ(message.value, 'H');
    const std::vector<AppMessage> rest = Drain();
    // Six key events went in; the auto-repeat yields no message and the first press has already
    // been taken.
    ASSERT_EQ(rest.size(), 4u);
    EXPECT_EQ(rest[0].value, VK_SPACE);
    EXPECT_EQ(rest[1].type, MessageType::KeyUp);
    EXPECT_EQ(rest[1].value, 'H');
    EXPECT_EQ(rest[2].value, VK_ADD);
    EXPECT_EQ(rest[3].value, VK_ESCAPE);
}

// Keys pressed and released between two pictures of the open dialog still
// count, also while the dialog sleeps between events: Down selects the
// file, Return opens it.
TEST_F(HostTest, QuickKeysInTheSleepingOpenDialogStillCount) {
    Drain();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "varnix_host_open";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "game.nes") << "x";
    auto pushKey = [](Uint32 type, SDL_Keycode key, SDL_Scancode scancode) {
        SDL_Event event{};
        event.type = type;
        event.key.keysym.sym = key;
        event.key.keysym.scancode = scancode;
        SDL_PushEvent(&event);
    };
    // SDL's queue takes events from any thread: the keys come once the
    // dialog is up. Should the Return be lost, Escape ends the dialog later.
    std::atomic<bool> returned{false};
    // GetOpenFileName holds the test's own thread until the dialog ends, so the keys must come
    // from a second one.
    std::thread user([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Twice: past the ".." entry to the file, which stays selected at the end.
        for (int press = 0; press < 2; ++press) {
            // Press and release follow at once, so both can fall between two pictures; the pause
            // after them keeps the two presses apart.
            pushKey(SDL_KEYDOWN, SDLK_DOWN, SDL_SCANCODE_DOWN);
            pushKey(SDL_KEYUP, SDLK_DOWN, SDL_SCANCODE_DOWN);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        pushKey(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN);
        pushKey(SDL_KEYUP, SDLK_RETURN, SDL_SCANCODE_RETURN);
        for (int wait = 0; wait < 100 && !returned; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!returned) pushKey(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    });
    const std::string folder = dir.string();
    const OpenFileRequest request = {"Rom laden", "iNES Roms (*.nes)", "*.nes", folder.c_str(), 255};
    std::string path;
    const bool chosen = m_host->GetOpenFileName(request, path);
    returned = true;
    // The thread uses locals of this test by reference, and destroying a std::thread that was not
    // joined ends the program, so the join comes before any check.
    user.join();
    EXPECT_TRUE(chosen);
    EXPECT_EQ(std::filesystem::path(path).filename(), "game.nes") << path;
    std::filesystem::remove_all(dir);
}

TEST_F(HostTest, ClosingTheWindowIsOneCloseAndQuitComesLast) {
    Drain();
    // SDL itself sends both events when the last window is closed; together they must give one
    // Close.
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&close);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    // Posted before the key, yet Quit has to come out after it, as with the Win32 message queue.
    m_host->PostQuitMessage(0);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_w;
    SDL_PushEvent(&key);
    const std::vector<AppMessage> messages = Drain();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].type, MessageType::Close);
    EXPECT_EQ(messages[1].type, MessageType::KeyDown);
    EXPECT_EQ(messages[2].type, MessageType::Quit);
    EXPECT_EQ(messages[2].value, 0);
}

// A virtual game controller, as SDL 2.26 offers them.
class CVirtualPad {
public:
    // A step that fails leaves m_joystick null, and Ready then returns false; a test has to ask it
    // before using the pad.
    CVirtualPad() {
        SDL_VirtualJoystickDesc description{};
        description.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        description.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        description.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        description.naxes = SDL_CONTROLLER_AXIS_MAX;
        description.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
        description.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        description.name = "Test pad";
        m_index = SDL_JoystickAttachVirtualEx(&description);
        if (m_index >= 0) m_joystick = SDL_JoystickOpen(m_index);
        // The instance ID stays with the joystick, while device indexes shift when others come or
        // go.
        if (m_joystick != nullptr) m_id = SDL_JoystickInstanceID(m_joystick);
    }
    ~CVirtualPad() { Unplug(); }
    // A copy would close and detach the same joystick a second time.
    CVirtualPad(const CVirtualPad&) = delete;
    CVirtualPad& operator=(const CVirtualPad&) = delete;

    bool Ready() const { return m_joystick != nullptr; }
    SDL_JoystickID Id() const { return m_id; }
    // Sets the state only; the event appears at a later pump. Needs an open joystick.
    void Button(SDL_GameControllerButton button, int pressed) {
        SDL_JoystickSetVirtualButton(m_joystick, button, static_cast<Uint8>(pressed));
    }
    void Axis(SDL_GameControllerAxis axis, Sint16 value) { SDL_JoystickSetVirtualAxis(m_joystick, axis, value); }
    // May be called more than once, as the destructor calls it again: the null handle marks the
    // work as done.
    void Unplug() {
        if (m_joystick == nullptr) return;
        SDL_JoystickClose(m_joystick);
        // Device indexes move up as others go: find this one's.
        for (int device = 0; device < SDL_NumJoysticks(); ++device)
            if (SDL_JoystickGetDeviceInstanceID(device) == m_id) SDL_JoystickDetachVirtual(device);
        m_joystick = nullptr;
    }

private:
    int m_index = -1;  // the device index when attached
    SDL_Joystick* m_joystick = nullptr;
    SDL_JoystickID m_id = -1;
};

TEST_F(HostTest, TwoGameControllersDriveTheTwoJoypadsAndComeAndGo) {
    // SDL drops joystick presses while the window lacks focus, which a busy
    // virtual display may not have given it yet.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    auto first = std::make_unique<CVirtualPad>();
    if (!first->Ready()) GTEST_SKIP() << "no virtual joysticks: " << SDL_GetError();
    // The host opens a controller once it hears of it; a button pressed
    // before that would make no event.
    auto waitForJoypad = [&](const CVirtualPad& pad, int joypad) {
        // Drain is what makes the host hear of the new device; 500 tries of 10 ms give it about
        // five seconds.
        for (int attempt = 0; attempt < 500 && m_host->JoypadOf(pad.Id()) != joypad; ++attempt) {
            Drain();
            SDL_Delay(10);
        }
        return m_host->JoypadOf(pad.Id()) == joypad;
    };
    ASSERT_TRUE(waitForJoypad(*first, 0)) << "the first controller drives joypad 1";
    auto second = std::make_unique<CVirtualPad>();
    ASSERT_TRUE(second->Ready());
    ASSERT_TRUE(waitForJoypad(*second, 1)) << "the second controller drives joypad 2";

    // The console's layout: the bottom face button is B, the right one A.
    const struct {
        SDL_GameControllerButton button;
        // Holds the console button expected in the message's value, not a joypad number.
        int joypad;
    } map[] = {{SDL_CONTROLLER_BUTTON_A, BUTTON_B},           {SDL_CONTROLLER_BUTTON_B, BUTTON_A},
               {SDL_CONTROLLER_BUTTON_BACK, BUTTON_SELECT},   {SDL_CONTROLLER_BUTTON_START, BUTTON_START},
               {SDL_CONTROLLER_BUTTON_DPAD_UP, BUTTON_UP},     {SDL_CONTROLLER_BUTTON_DPAD_DOWN, BUTTON_DOWN},
               {SDL_CONTROLLER_BUTTON_DPAD_LEFT, BUTTON_LEFT}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, BUTTON_RIGHT}};
    for (int pad = 0; pad < 2; ++pad) {
        CVirtualPad& controller = pad == 0 ? *first : *second;
        for (const auto& entry : map) {
            // Press and release each have to give exactly one message, so nothing stays held when
            // the next button is tried.
            for (const int pressed : {1, 0}) {
                controller.Button(entry.button, pressed);
                const std::vector<AppMessage> messages = DrainAtLeastOne();
                ASSERT_EQ(messages.size(), 1u) << "pad " << pad << " button " << entry.button;
                EXPECT_EQ(messages[0].type, MessageType::ControllerButton);
                EXPECT_EQ(messages[0].joypad, pad);
                EXPECT_EQ(messages[0].value, entry.joypad) << "button " << entry.button;
                EXPECT_EQ(messages[0].pressed, pressed);
            }
        }
    }
    first->Button(SDL_CONTROLLER_BUTTON_GUIDE, 1);
    second->Axis(SDL_CONTROLLER_AXIS_LEFTX, 8000);
    // A fixed pause, since DrainAtLeastOne would wait its full two seconds when nothing comes.
    SDL_Delay(50);
    EXPECT_TRUE(Drain().empty()) << "buttons outside the map and a stick inside its dead zone do nothing";

    // The left stick gives the directions.
    second->Axis(SDL_CONTROLLER_AXIS_LEFTX, -30000);
    std::vector<AppMessage> messages = DrainAtLeastOne();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].joypad, 1);
    EXPECT_EQ(messages[0].value, BUTTON_LEFT);
    EXPECT_EQ(messages[0].pressed, 1);

    // Pulled out with the stick held: joypad 2 lets go, joypad 1 carries on.
    second->Unplug();
    // The unplugged device can send no centring move any more, so the release has to come from the
    // host.
    messages = DrainAtLeastOne();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].joypad, 1);
    EXPECT_EQ(messages[0].value, BUTTON_LEFT);
    EXPECT_EQ(messages[0].pressed, 0);
    first->Button(SDL_CONTROLLER_BUTTON_START, 1);
    messages = DrainAtLeastOne();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].joypad, 0);
    // A controller plugged in now takes the free joypad 2.
    auto third = std::make_unique<CVirtualPad>();
    ASSERT_TRUE(waitForJoypad(*third, 1));
    third->Button(SDL_CONTROLLER_BUTTON_B, 1);
    messages = DrainAtLeastOne();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].joypad, 1);
    EXPECT_EQ(messages[0].value, BUTTON_A);
}

TEST_F(HostTest, ControllerBindingsGiveActionsAndRebindTheButtons) {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    auto pad = std::make_unique<CVirtualPad>();
    if (!pad->Ready()) GTEST_SKIP() << "no virtual joysticks: " << SDL_GetError();
    for (int attempt = 0; attempt < 500 && m_host->JoypadOf(pad->Id()) != 0; ++attempt) {
        Drain();
        SDL_Delay(10);
    }
    ASSERT_EQ(m_host->JoypadOf(pad->Id()), 0);
    // As they come, the left shoulder rewinds.
    pad->Button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1);
    std::vector<AppMessage> messages = DrainAtLeastOne();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, MessageType::ControllerAction);
    EXPECT_EQ(messages[0].value, static_cast<int>(Action::Rewind));
    EXPECT_EQ(messages[0].pressed, 1);
    pad->Button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0);
    // Takes out the release, which would otherwise be counted with the next press.
    DrainAtLeastOne();
    // Bound anew: X presses A.
    CBindings bindings;
    bindings.SetPadInputs(CBindings::ButtonTarget(0, BUTTON_A), {CBindings::PadInputOfName("FaceLeft")});
    m_host->SetBindings(bindings);
    pad->Button(SDL_CONTROLLER_BUTTON_X, 1);
    messages = DrainAtLeastOne();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, MessageType::ControllerButton);
    EXPECT_EQ(messages[0].value, BUTTON_A);
}

TEST_F(HostTest, ADroppedFileBecomesADropMessageWithItsPath) {
    Drain();
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    // Allocated by SDL, since whoever takes an SDL_DROPFILE event frees the path with SDL_free.
    drop.drop.file = SDL_strdup("/some/where/game.nes");
    SDL_PushEvent(&drop);
    const std::vector<AppMessage> messages = Drain();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, MessageType::DropFile);
    EXPECT_EQ(messages[0].path, "/some/where/game.nes");
}

TEST_F(HostTest, PictureAt1200x760IsThreeTimesCentredWithBlackAround) {
    SDL_SetWindowSize(m_host->Window(), 1200, 760);
    // The resize may take effect later than the call, so the size is polled for about four seconds
    // while Drain lets SDL take in the window's events.
    for (int attempt = 0; attempt < 400; ++attempt) {
        int width = 0, height = 0;
        SDL_GL_GetDrawableSize(m_host->Window(), &width, &height);
        if (width == 1200 && height == 760) break;
        Drain();
        SDL_Delay(10);
    }
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(m_host->Window(), &width, &height);
    ASSERT_EQ(width, 1200);
    ASSERT_EQ(height, 760);

    CPPU* ppu = ConnectVideo();
    ASSERT_TRUE(m_video->Initialize());
    // Every console pixel its own colour, so a pixel off by one shows.
    auto source = [](int x, int y) -> uint32_t { return static_cast<uint32_t>(0x800000 | (y << 8) | x); };
    // For example x = 10, y = 20 gives 0x80140A. The fixed 0x80 in red keeps even pixel 0, 0 apart
    // from the black surround.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 256; ++x) TestAccess(ppu).m_frameBuffer[y * TestAccess(ppu).m_framePitch + x] = source(x, y);
    // White, so that a row drawn from below the picture would stand out against the expected
    // black.
    for (int y = 240; y < 256; ++y)
        for (int x = 0; x < 256; ++x) TestAccess(ppu).m_frameBuffer[y * TestAccess(ppu).m_framePitch + x] = 0xFFFFFF;  // never shown
    m_video->EndFrame();

    // The X server applies the new size on its own time and the software GL
    // takes it on at a buffer swap; the menu bar's height is known from the
    // first picture on. Under a loaded machine that can take a few pictures,
    // so the check looks again until the picture settles.
    std::vector<uint8_t> pixels(1200 * 760 * 4);
    auto shown = [&](int x, int row) {  // row 0 at the top of the window
        const uint8_t* p = &pixels[static_cast<size_t>(((759 - row) * 1200 + x) * 4)];
        return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
    };
    int wrong = 0;
    std::string firstWrong;
    for (int attempt = 0; attempt < 200; ++attempt) {
        m_host->PresentWindow();
        m_host->PresentWindow();
        m_host->RenderWindow();
        const int menu = m_host->MenuBarPixels();
        ASSERT_GT(menu, 10);
        const int area = 760 - menu;
        // 760 - menu has to be from 720 to 959, so the bar may be at most 40 pixels high.
        ASSERT_EQ(area / 240, 3) << "the menu bar leaves room for three times";
        // 256 * 3 = 768 leaves 216 columns on either side. With a bar of 20 pixels, for instance,
        // the area is 740 and the picture starts at row 30.
        const int left = (1200 - 768) / 2;
        const int top = menu + (area - 720) / 2;

        // Read after RenderWindow and before the next present, because a swap leaves the back
        // buffer's contents undefined.
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, 1200, 760, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        wrong = 0;
        firstWrong.clear();
        for (int row = menu; row < 760; ++row) {
            for (int x = 0; x < 1200; ++x) {
                const bool inside = x >= left && x < left + 768 && row >= top && row < top + 720;
                // Three columns share a source: 216 to 218 show column 0, and 983, the last, shows
                // 767 / 3 = 255.
                const uint32_t expected = inside ? source((x - left) / 3, (row - top) / 3) : 0u;
                if (shown(x, row) == expected) continue;
                // Every mismatch is counted but the first alone is described; both are cleared per
                // attempt, so the final check sees the last one.
                if (wrong++ == 0) {
                    std::ostringstream where;
                    where << "column " << x << " row " << row << ": " << std::hex << shown(x, row) << " not "
                          << expected;
                    firstWrong = where.str();
                }
            }
        }
        if (wrong == 0) break;
        Drain();
        SDL_Delay(20);
    }
    EXPECT_EQ(wrong, 0) << "pixels off, the first at " << firstWrong;
}

TEST(DesktopShellTest, AFileDroppedOnTheWindowLoadsAndNamesTheWindow) {
    // A mapper-0 image that loops for ever.
    std::vector<uint8_t> image(16 + 16384 + 8192, 0);
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 1, 1};
    std::copy(header, header + 16, image.begin());
    // A 6502 jump to 0xC000, its own address, as the 16 KB program ROM also appears there.
    const uint8_t loop[] = {0x4C, 0x00, 0xC0};
    std::copy(loop, loop + 3, image.begin() + 16);
    // The reset vector is the word at 0x3FFC in the program ROM, low byte first. The low byte
    // stays 0, so execution starts at 0xC000.
    image[16 + 0x3FFD] = 0xC0;
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "varnix_host_dropped.nes";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));

    CSdlHost host;
    AppState app;
    app.m_host = &host;
    if (!StartApplication(app)) {
        Shutdown(app);
        GTEST_SKIP() << "no display: " << SDL_GetError();
    }
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    drop.drop.file = SDL_strdup(path.c_str());
    SDL_PushEvent(&drop);
    int code = 0;
    // The drop is handled inside the loop passes, and each pass must return false. After 20 of
    // them the check below fails instead of the test hanging.
    for (int pass = 0; pass < 20 && !app.m_system->m_cartridge->m_loaded; ++pass) ASSERT_FALSE(RunMainLoopPass(app, code));
    EXPECT_TRUE(app.m_system->m_cartridge->m_loaded);
    EXPECT_STREQ(SDL_GetWindowTitle(host.Window()), "Varnix - varnix_host_dropped [Platz 1]");

    // A zipped cartridge dropped the same way.
    const std::filesystem::path zipped = std::filesystem::temp_directory_path() / "varnix_host_zipped.zip";
    std::filesystem::remove(zipped);
    int error = 0;
    zip_t* archive = zip_open(zipped.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    zip_file_add(archive, "inside.nes", zip_source_buffer(archive, image.data(), image.size(), 0), 0);
    ASSERT_EQ(zip_close(archive), 0);
    // A new copy, as the first string was handed over with the first event.
    drop.drop.file = SDL_strdup(zipped.c_str());
    SDL_PushEvent(&drop);
    // m_loaded is already true from the first cartridge, so the path has to show when the second
    // is in.
    for (int pass = 0; pass < 20 && app.m_cartridgePath != zipped.string(); ++pass) ASSERT_FALSE(RunMainLoopPass(app, code));
    EXPECT_EQ(app.m_cartridgePath, zipped.string());
    // The title takes the archive's name, not that of the entry inside.
    EXPECT_STREQ(SDL_GetWindowTitle(host.Window()), "Varnix - varnix_host_zipped [Platz 1]");
    Shutdown(app);
    std::filesystem::remove(zipped);
}

}  // namespace
