#include "app/host/X11Guard.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

#ifdef VARNIX_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#endif

namespace X11Guard {

#ifdef VARNIX_HAVE_X11
namespace {

// Xlib's handlers are plain functions: what they need lives here.
std::function<void()> g_lastWords;
bool g_installed = false;
bool g_windowLost = false;
bool g_lostReported = false;
XErrorHandler g_previousError = nullptr;
XIOErrorHandler g_previousIoError = nullptr;

int OnError(Display* display, XErrorEvent* event) {
    // BadWindow and BadDrawable: the window or what is drawn into it is
    // gone. Once it is, the drawing calls in flight fail as well (the GLX
    // and shared-memory requests on the lost drawable).
    if (event->error_code == BadWindow || event->error_code == BadDrawable || g_windowLost) {
        g_windowLost = true;
        return 0;
    }
    return g_previousError != nullptr ? g_previousError(display, event) : 0;
}

int OnIoError(Display*) {
    // Xlib ends the process when this returns; nothing of X may be called.
    if (g_lastWords) g_lastWords();
    std::fflush(nullptr);
    ::_exit(0);
}

}  // namespace

void Install(std::function<void()> lastWords) {
    if (g_installed) {
        g_lastWords = std::move(lastWords);
        return;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) return;
    g_lastWords = std::move(lastWords);
    g_previousError = XSetErrorHandler(OnError);
    g_previousIoError = XSetIOErrorHandler(OnIoError);
    g_installed = true;
}

void Uninstall() {
    if (!g_installed) return;
    XSetErrorHandler(g_previousError);
    XSetIOErrorHandler(g_previousIoError);
    g_installed = false;
    g_lastWords = nullptr;
}

bool TakeWindowLost() {
    if (!g_windowLost || g_lostReported) return false;
    g_lostReported = true;
    return true;
}

bool WindowWasLost() { return g_windowLost; }
#else
bool WindowWasLost() { return false; }
void Install(std::function<void()>) {}
void Uninstall() {}
bool TakeWindowLost() { return false; }
#endif

}  // namespace X11Guard
