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
        default: return PadButton::Other;
    }
}

PadAxis PadAxisOf(Uint8 axis) {
    switch (axis) {
        case SDL_CONTROLLER_AXIS_LEFTX: return PadAxis::LeftX;
        case SDL_CONTROLLER_AXIS_LEFTY: return PadAxis::LeftY;
        default: return PadAxis::Other;
    }
}

}  // namespace

CSdlGamepads::~CSdlGamepads() {
    for (Pad& pad : m_pads)
        if (pad.controller != nullptr) SDL_GameControllerClose(pad.controller);
}

int CSdlGamepads::JoypadOf(SDL_JoystickID id) const {
    for (int joypad = 0; joypad < JOYPADS; ++joypad)
        if (m_pads[joypad].controller != nullptr && m_pads[joypad].id == id) return joypad;
    return -1;
}

void CSdlGamepads::Open(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    if (JoypadOf(SDL_JoystickGetDeviceInstanceID(deviceIndex)) >= 0) return;
    for (Pad& pad : m_pads) {
        if (pad.controller != nullptr) continue;
        pad.controller = SDL_GameControllerOpen(deviceIndex);
        if (pad.controller != nullptr) {
            pad.id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad.controller));
            pad.mapping = CGamepadMapping();
        }
        return;
    }
}

void CSdlGamepads::Close(int joypad, std::deque<AppMessage>& messages) {
    Pad& pad = m_pads[joypad];
    std::vector<CGamepadMapping::Change> changes;
    pad.mapping.ReleaseAll(changes);
    Append(joypad, changes, messages);
    SDL_GameControllerClose(pad.controller);
    pad.controller = nullptr;
    pad.id = -1;
    // A controller that waited for a free joypad takes it now.
    for (int device = 0; device < SDL_NumJoysticks(); ++device) {
        if (SDL_IsGameController(device) && JoypadOf(SDL_JoystickGetDeviceInstanceID(device)) < 0 &&
            SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(device)) == nullptr) {
            Open(device);
            break;
        }
    }
}

void CSdlGamepads::Append(int joypad, const std::vector<CGamepadMapping::Change>& changes,
                          std::deque<AppMessage>& messages) {
    for (const CGamepadMapping::Change& change : changes) {
        AppMessage message(MessageType::ControllerButton, change.button, change.pressed ? 1 : 0);
        message.joypad = joypad;
        messages.push_back(message);
    }
}

bool CSdlGamepads::HandleEvent(const SDL_Event& event, std::deque<AppMessage>& messages) {
    std::vector<CGamepadMapping::Change> changes;
    switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED:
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
            if (joypad < 0) return true;
            m_pads[joypad].mapping.Button(PadButtonOf(event.cbutton.button), event.type == SDL_CONTROLLERBUTTONDOWN,
                                          changes);
            Append(joypad, changes, messages);
            return true;
        }
        case SDL_CONTROLLERAXISMOTION: {
            const int joypad = JoypadOf(event.caxis.which);
            if (joypad < 0) return true;
            m_pads[joypad].mapping.Axis(PadAxisOf(event.caxis.axis), event.caxis.value, changes);
            Append(joypad, changes, messages);
            return true;
        }
        default:
            return false;
    }
}
