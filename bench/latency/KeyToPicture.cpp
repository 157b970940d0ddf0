// Key-to-picture latency of a window on an X display: presses a key through
// the X test extension, then reads one pixel of the window in a tight loop
// until it turns white, and gives the time from the press to that read. Meant for our frame cartridge (demo/varnix_frames.s), whose
// backdrop turns white from the first frame that sees a button.
//
// Usage: KeyToPicture WINDOW_ID TRIALS [KEY]   (KEY: an X keysym name, default h)
// Prints one line per trial ("trial N: MS ms"), then the median and spread.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

// The one call of the X test extension needed, declared here so that the
// tool builds without its development headers.
extern "C" int XTestFakeKeyEvent(Display* display, unsigned int keycode, int isPress, unsigned long delay);

namespace {

using Clock = std::chrono::steady_clock;

unsigned long PixelAt(Display* display, Window window, int x, int y) {
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return ~0ul;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return pixel;
}

bool IsBlue(unsigned long pixel) {
    const unsigned long red = (pixel >> 16) & 0xFF, green = (pixel >> 8) & 0xFF, blue = pixel & 0xFF;
    return blue > 180 && red < 60 && green < 160;
}

// The backdrop of a frame that saw the button; blue and green are the
// others (the cartridge turns green after 512 frames).
bool IsWhite(unsigned long pixel) {
    return ((pixel >> 16) & 0xFF) > 200 && ((pixel >> 8) & 0xFF) > 200 && (pixel & 0xFF) > 200;
}

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s WINDOW_ID TRIALS [KEY]\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const int trials = std::atoi(argv[2]);
    const KeyCode key = XKeysymToKeycode(display, XStringToKeysym(argc > 3 ? argv[3] : "h"));
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);

    // The backdrop band at the picture's top: the first blue pixel down the
    // column at x = 100, then a few lines into the band.
    int y = -1;
    for (int row = 0; row < 200 && y < 0; ++row)
        if (IsBlue(PixelAt(display, window, 100, row))) y = row + 6;
    if (y < 0) {
        std::fprintf(stderr, "no blue backdrop found in the window\n");
        return 1;
    }
    const int x = 100;

    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause(150, 350);  // the press's phase against the frames: anywhere
    std::vector<double> latencies;
    for (int trial = 1; trial <= trials; ++trial) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        const Clock::time_point pressed = Clock::now();
        XTestFakeKeyEvent(display, key, True, 0);
        XFlush(display);
        double latency = -1;
        while (Clock::now() - pressed < std::chrono::seconds(2)) {
            if (IsWhite(PixelAt(display, window, x, y))) {
                latency = Milliseconds(Clock::now() - pressed);
                break;
            }
        }
        XTestFakeKeyEvent(display, key, False, 0);
        XFlush(display);
        // Back to the backdrop before the next press.
        const Clock::time_point released = Clock::now();
        while (IsWhite(PixelAt(display, window, x, y)) && Clock::now() - released < std::chrono::seconds(2)) {
        }
        if (latency < 0) {
            std::printf("trial %d: no change within 2 s\n", trial);
            continue;
        }
        latencies.push_back(latency);
        std::printf("trial %d: %.1f ms\n", trial, latency);
        std::fflush(stdout);
    }
    if (latencies.empty()) return 1;
    std::sort(latencies.begin(), latencies.end());
    auto quantile = [&](double q) { return latencies[static_cast<size_t>(q * (latencies.size() - 1) + 0.5)]; };
    std::printf("trials %zu median %.1f ms min %.1f p25 %.1f p75 %.1f max %.1f\n", latencies.size(), quantile(0.5),
                latencies.front(), quantile(0.25), quantile(0.75), latencies.back());
    XCloseDisplay(display);
    return 0;
}
