// intro-x-floor: the least an X client showing the intro's window can do,
// for bench/desktop-beside-peers.py: a 960x720 window, and one 960x720
// MIT-SHM image put into it 70 times a second, each put waited for; nothing
// drawn, nothing else. Runs until a signal ends it.
//
// usage: intro-x-floor (on $DISPLAY)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 720;
constexpr long kFramesPerSecond = 70;

int Fail(const char* message) {
    std::fprintf(stderr, "intro-x-floor: %s\n", message);
    return 1;
}

}  // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return Fail("cannot open the display");
    if (!XShmQueryExtension(display)) return Fail("the X server has no MIT-SHM");
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 0, 0,
                                              BlackPixel(display, screen));
    XStoreName(display, window, "intro-x-floor");
    XSizeHints hints{};
    hints.flags = PMinSize | PMaxSize;
    hints.min_width = hints.max_width = kWidth;
    hints.min_height = hints.max_height = kHeight;
    XSetWMNormalHints(display, window, &hints);
    XMapWindow(display, window);
    const GC gc = XCreateGC(display, window, 0, nullptr);

    XShmSegmentInfo segment{};
    XImage* image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &segment, kWidth,
                                    kHeight);
    if (image == nullptr) return Fail("cannot make a shared image");
    segment.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * kHeight, IPC_CREAT | 0600);
    if (segment.shmid < 0) return Fail(std::strerror(errno));
    segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    segment.readOnly = False;
    if (image->data == reinterpret_cast<char*>(-1)) return Fail(std::strerror(errno));
    if (!XShmAttach(display, &segment)) return Fail("the X server cannot attach the shared image");
    XSync(display, False);
    shmctl(segment.shmid, IPC_RMID, nullptr);  // gone once both sides have let it go
    std::memset(image->data, 0x40, static_cast<std::size_t>(image->bytes_per_line) * kHeight);

    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        XShmPutImage(display, window, gc, image, 0, 0, 0, 0, kWidth, kHeight, False);
        XSync(display, False);  // the put is done: the image may be written again
        next.tv_nsec += 1000000000L / kFramesPerSecond;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
    }
}
