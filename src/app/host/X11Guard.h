#pragma once

#include <functional>

// What the desktop does when the X server takes its window or its
// connection away from outside (another client destroys the window, the
// client is killed off the display): Xlib's own handlers would end the
// program at once with code 1, the game's battery RAM unsaved.
namespace X11Guard {

// Takes over Xlib's error handlers while SDL runs on X11 (nothing on other
// video drivers). An error about a window or drawable (the window is gone)
// is noted instead of ending the program; other errors go to the handler
// there was. A lost connection, after which Xlib lets no program go on,
// runs `lastWords` (write what must be kept) and ends the process with 0.
void Install(std::function<void()> lastWords);
// Gives Xlib its own handlers back.
void Uninstall();
// The window was taken away since the last call (true once per loss).
bool TakeWindowLost();
// The window was taken away at some time.
bool WindowWasLost();

}  // namespace X11Guard
