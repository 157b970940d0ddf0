#include "app/host/SdlHost.h"

#include <backends/imgui_impl_sdl.h>

#include "app/host/X11Guard.h"

namespace {

// Windows virtual-key codes for SDL's key codes; 0 for keys the shell has no
// code for.
int VirtualKeyFor(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return 0x70 + (key - SDLK_F1);
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return 0x61 + (key - SDLK_KP_1);
    switch (key) {
        case SDLK_SPACE: return VK_SPACE;
        case SDLK_ESCAPE: return VK_ESCAPE;
        case SDLK_RETURN: return VK_RETURN;
        case SDLK_KP_ENTER: return VK_RETURN;
        case SDLK_TAB: return 0x09;
        case SDLK_BACKSPACE: return 0x08;
        case SDLK_BACKSLASH: return VK_OEM_5;
        case SDLK_LEFT: return VK_LEFT;
        case SDLK_UP: return VK_UP;
        case SDLK_RIGHT: return VK_RIGHT;
        case SDLK_DOWN: return VK_DOWN;
        case SDLK_KP_0: return 0x60;
        case SDLK_KP_PLUS: return VK_ADD;
        case SDLK_KP_MINUS: return VK_SUBTRACT;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return 0x10;
        case SDLK_LCTRL:
        case SDLK_RCTRL: return 0x11;
        default: return 0;
    }
}

}  // namespace

bool CSdlHost::TranslateEvent(const SDL_Event& event, AppMessage& message) {
    switch (event.type) {
        case SDL_QUIT:
        case SDL_WINDOWEVENT:
            if (event.type == SDL_WINDOWEVENT && event.window.event != SDL_WINDOWEVENT_CLOSE) return false;
            // Closing the window brings both events; the shell hears of it once.
            if (m_closeQueued) return false;
            m_closeQueued = true;
            message = {MessageType::Close, 0, 0};
            return true;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // Auto-repeat would change nothing but take up passes.
            if (event.key.repeat != 0) return false;
            const int virtualKey = VirtualKeyFor(event.key.keysym.sym);
            if (virtualKey == 0) return false;
            // An open menu has the keyboard, as on Windows: Escape closes it,
            // and no key press reaches the window meanwhile.
            if (event.type == SDL_KEYDOWN && m_menuOpen) {
                if (virtualKey == VK_ESCAPE) m_closeMenu = true;
                return false;
            }
            message = {event.type == SDL_KEYDOWN ? MessageType::KeyDown : MessageType::KeyUp, virtualKey, 0};
            message.alt = (event.key.keysym.mod & KMOD_ALT) != 0;
            return true;
        }
        case SDL_DROPFILE: {
            // SDL hands over the string; it is ours to free.
            if (event.drop.file == nullptr) return false;
            message = {MessageType::DropFile, 0, 0};
            message.path = event.drop.file;
            SDL_free(event.drop.file);
            return true;
        }
        default:
            return false;
    }
}

void CSdlHost::NoteEvent(const SDL_Event& event) {
    if (m_imguiReady) ImGui_ImplSDL2_ProcessEvent(&event);
    m_picturesToDraw = PICTURES_AFTER_EVENT;
}

bool CSdlHost::PeekMessage(AppMessage& message) {
    if (!m_messages.empty()) {
        message = m_messages.front();
        m_messages.pop_front();
        return true;
    }
    // A window destroyed from outside is closed as if by its close button.
    if (X11Guard::TakeWindowLost() && !m_closeQueued) {
        m_closeQueued = true;
        message = {MessageType::Close, 0, 0};
        return true;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        NoteEvent(event);
        if (m_gamepads.HandleEvent(event, m_messages)) {
            if (m_messages.empty()) continue;
            message = m_messages.front();
            m_messages.pop_front();
            return true;
        }
        if (TranslateEvent(event, message)) return true;
    }
    // As with Windows' quit message: delivered once nothing else is pending.
    if (m_quitPosted) {
        m_quitPosted = false;
        message = {MessageType::Quit, m_quitCode, 0};
        return true;
    }
    return false;
}

void CSdlHost::PostQuitMessage(int code) {
    m_quitPosted = true;
    m_quitCode = code;
}
