// A program that owns a selection and never answers for it, as a frozen application does. It shows
// a small window, prints "ready <window id>" and then, by its first argument:
//   primary | clipboard         takes that selection at once and stops reading its events
//   selections-on-copy          answers nothing, and takes the clipboard and PRIMARY when it gets
//                               Ctrl+C (a copy that lands) and stops reading its events there
// Any request for the selection's content, even for its formats, stays without an answer.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

[[noreturn]] void freeze(const char* what)
{
    std::printf("took %s\n", what);
    std::fflush(stdout);
    for (;;)
        pause();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2)
        return 2;
    const char* mode = argv[1];
    prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives a crashed test
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 700, 300, 200, 100, 0, 0, 0xffffff);
    XClassHint hint{const_cast<char*>("frozen-owner"), const_cast<char*>("FrozenOwner")};
    XSetClassHint(display, window, &hint);
    XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
    XMapWindow(display, window);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify)
            break;
    }
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);

    if (std::strcmp(mode, "primary") == 0 || std::strcmp(mode, "clipboard") == 0) {
        const Atom selection = std::strcmp(mode, "primary") == 0 ? XA_PRIMARY : clipboard;
        XSetSelectionOwner(display, selection, window, CurrentTime);
        XSync(display, False);
        std::printf("ready %lu\n", window);
        freeze(mode);
    }
    if (std::strcmp(mode, "selections-on-copy") != 0)
        return 2;
    std::printf("ready %lu\n", window);
    std::fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != KeyPress)
            continue;
        const KeySym key = XLookupKeysym(&event.xkey, 0);
        if (key == XK_c && (event.xkey.state & ControlMask) != 0) {
            XSetSelectionOwner(display, clipboard, window, event.xkey.time);
            XSetSelectionOwner(display, XA_PRIMARY, window, event.xkey.time);
            XSync(display, False);
            freeze("clipboard and primary");
        }
    }
}
