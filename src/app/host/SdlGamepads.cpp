/*
 * Turns SDL controller events into joypad messages for the rest of the program. HandleEvent looks
 * up the joypad by SDL instance id, translates the SDL button or axis, and passes it to that
 * joypad's mapping, which reports the resulting changes through two lists that Append converts to
 * messages. Presses are also noted separately for TakePresses, whether or not the mapping yields a
 * change. Opening and closing share the pad table, where a null controller marks a free joypad.
 */
#include "app/host/SdlGamepads.h"

namespace {

PadButton PadButtonOf(Uint8 button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_A: return PadButton::FaceBottom;
        case SDL_CONTROLLER_BUTTON_B: return PadButton::FaceRight;
        case SDL_CONTROLLER_BUTTON_X: return PadButton::FaceLeft;
        case SDL_CONTROLLER_BUTTON_Y: return PadButton::FaceTop;
        case SDL_CONTROLLER_BUTTON_BACK: return PadButton::Back;
        case SDL_CONTROLLER_BUTTON_START: return PadButton::Start;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return PadButton::DpadUp;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return PadButton::DpadDown;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return PadButton::DpadLeft;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return PadButton::DpadRight;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return PadButton::LeftShoulder;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return PadButton::RightShoulder;
        case SDL_CONTROLLER_BUTTON_LEFTSTICK: return PadButton::LeftStick;
        case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return PadButton::RightStick;
        case SDL_CONTROLLER_BUTTON_GUIDE: return PadButton::Guide;
        default: return PadButton::Other;
    }
}

PadAxis PadAxisOf(Uint8 axis) {
    switch (axis) {
        case SDL_CONTROLLER_AXIS_LEFTX: return PadAxis::LeftX;
        case SDL_CONTROLLER_AXIS_LEFTY: return PadAxis::LeftY;
        case SDL_CONTROLLER_AXIS_RIGHTX: return PadAxis::RightX;
        case SDL_CONTROLLER_AXIS_RIGHTY: return PadAxis::RightY;
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT: return PadAxis::TriggerLeft;
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: return PadAxis::TriggerRight;
        default: return PadAxis::Other;
    }
}

}  // namespace

CSdlGamepads::~CSdlGamepads() {
    for (Pad& pad : m_pads)
        if (pad.controller != nullptr) SDL_GameControllerClose(pad.controller);
}

// The null check matters because a free joypad keeps id -1, so without it a lookup of -1 would
// match an empty slot.
int CSdlGamepads::JoypadOf(SDL_JoystickID id) const {
    for (int joypad = 0; joypad < JOYPADS; ++joypad)
        if (m_pads[joypad].controller != nullptr && m_pads[joypad].id == id) return joypad;
    return -1;
}

// Takes SDL's device index, which shifts as devices come and go, while the pad table stores the
// instance id, which stays fixed as long as the device is connected.
void CSdlGamepads::Open(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    // A device already on a joypad is skipped, so an added event for a controller that Close has
    // just opened does not take a second slot.
    if (JoypadOf(SDL_JoystickGetDeviceInstanceID(deviceIndex)) >= 0) return;
    for (Pad& pad : m_pads) {
        if (pad.controller != nullptr) continue;
        pad.controller = SDL_GameControllerOpen(deviceIndex);
        if (pad.controller != nullptr) {
            pad.id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad.controller));
            // A fresh mapping carries over nothing from the slot's previous controller, so it
            // needs the stored bindings again. The pointer difference gives the joypad number: 0
            // for the first pad, 1 for the second.
            pad.mapping = CGamepadMapping();
            pad.mapping.SetBindings(m_bindings, static_cast<int>(&pad - m_pads));
        }
        return;
    }
}

void CSdlGamepads::Close(int joypad, std::deque<AppMessage>& messages) {
    Pad& pad = m_pads[joypad];
    std::vector<CGamepadMapping::Change> changes;
    std::vector<CGamepadMapping::ActionChange> actions;
    // The releases go out first, while the mapping still knows what the controller held.
    pad.mapping.ReleaseAll(changes, actions);
    Append(joypad, changes, actions, messages);
    SDL_GameControllerClose(pad.controller);
    // The slot must be free before the scan below, since Open only fills a pad whose controller is
    // null.
    pad.controller = nullptr;
    pad.id = -1;
    // A controller that waited for a free joypad takes it now.
    for (int device = 0; device < SDL_NumJoysticks(); ++device) {
        if (SDL_IsGameController(device) && JoypadOf(SDL_JoystickGetDeviceInstanceID(device)) < 0 &&
            SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(device)) == nullptr) {
            Open(device);
            // One slot was freed, so one waiting controller is enough.
            break;
        }
    }
}

void CSdlGamepads::Append(int joypad, const std::vector<CGamepadMapping::Change>& changes,
                          const std::vector<CGamepadMapping::ActionChange>& actions, std::deque<AppMessage>& messages) {
    for (const CGamepadMapping::Change& change : changes) {
        AppMessage message(MessageType::ControllerButton, change.button, change.pressed ? 1 : 0);
        message.joypad = joypad;
        messages.push_back(message);
    }
    for (const CGamepadMapping::ActionChange& change : actions) {
        AppMessage message(MessageType::ControllerAction, static_cast<int>(change.action), change.pressed ? 1 : 0);
        message.joypad = joypad;
        messages.push_back(message);
    }
}

// The copy is kept for controllers opened later; those already on a joypad are updated at once.
void CSdlGamepads::SetBindings(const CBindings& bindings) {
    m_bindings = bindings;
    for (int joypad = 0; joypad < JOYPADS; ++joypad) m_pads[joypad].mapping.SetBindings(bindings, joypad);
}

// The swap hands over the list and leaves an empty one, which also makes room again under the
// PRESSES_KEPT limit.
std::vector<int> CSdlGamepads::TakePresses() {
    std::vector<int> presses;
    presses.swap(m_presses);
    return presses;
}

bool CSdlGamepads::HandleEvent(const SDL_Event& event, std::deque<AppMessage>& messages) {
    std::vector<CGamepadMapping::Change> changes;
    std::vector<CGamepadMapping::ActionChange> actions;
    switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED:
            // For an added device `which` is a device index; in the other controller events it is
            // an instance id.
            Open(event.cdevice.which);
            return true;
        case SDL_CONTROLLERDEVICEREMOVED: {
            const int joypad = JoypadOf(event.cdevice.which);
            if (joypad >= 0) Close(joypad, messages);
            return true;
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            const int joypad = JoypadOf(event.cbutton.which);
            // The event still counts as handled when its controller drives no joypad.
            if (joypad < 0) return true;
            const PadButton button = PadButtonOf(event.cbutton.button);
            // Once 64 presses are waiting, further ones are not recorded, but the mapping below
            // still receives them.
            if (event.type == SDL_CONTROLLERBUTTONDOWN && button != PadButton::Other && m_presses.size() < PRESSES_KEPT)
                m_presses.push_back(CGamepadMapping::InputOf(button));
            m_pads[joypad].mapping.Button(button, event.type == SDL_CONTROLLERBUTTONDOWN, changes, actions);
            Append(joypad, changes, actions, messages);
            return true;
        }
        case SDL_CONTROLLERAXISMOTION: {
            const int joypad = JoypadOf(event.caxis.which);
            if (joypad < 0) return true;
            const PadAxis axis = PadAxisOf(event.caxis.axis);
            // An axis pushed well beyond its dead zone counts as pressed for the binding dialog.
            if (axis != PadAxis::Other && m_presses.size() < PRESSES_KEPT &&
                (event.caxis.value > PRESS_TRAVEL || event.caxis.value < -PRESS_TRAVEL)) {
                const int input = CGamepadMapping::InputOf(axis, event.caxis.value > 0);
                // A moving axis sends many events, so a repeat of the newest entry is dropped:
                // values 25000 and then 30000 on one axis give a single press, while exactly 24000
                // gives none.
                if (m_presses.empty() || m_presses.back() != input) m_presses.push_back(input);
            }
            m_pads[joypad].mapping.Axis(axis, event.caxis.value, changes, actions);
            Append(joypad, changes, actions, messages);
            return true;
        }
        default:
            return false;
    }
}
