// Another program that owns the clipboard, as a picture editor or a browser does: it offers a PNG
// picture (image/png), a text (UTF8_STRING, and the same as text/plain;charset=utf-8), the text as
// rich text (text/html) and bytes of a private type of its own, and answers every request for them
// made since it took the clipboard, until another program takes the clipboard over. See ownedClipboardContent in
// fixture.h.
//   clipboard_owner <png file> <text>
// It prints "ready <window id>" once it owns the clipboard, "request <target>" for each request
// it gets, and "lost" when another program took the clipboard.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/prctl.h>
#include <vector>

namespace {

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The server's time now: the time of a change to a property of our own window.
Time serverTime(Display* display, Window window)
{
    const Atom property = XInternAtom(display, "CLIPBOARD_OWNER_TIME", False);
    XChangeProperty(display, window, property, XA_STRING, 8, PropModeAppend, nullptr, 0);
    for (;;) {
        XEvent event;
        XWindowEvent(display, window, PropertyChangeMask, &event);
        if (event.type == PropertyNotify && event.xproperty.atom == property)
            return event.xproperty.time;
    }
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3)
        return 2;
    prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives a crashed test
    std::ifstream file(argv[1], std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string text = argv[2];
    if (png.empty())
        return 2;

    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom targets = XInternAtom(display, "TARGETS", False);
    const Atom timestamp = XInternAtom(display, "TIMESTAMP", False);
    const Atom pngTarget = XInternAtom(display, "image/png", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom mimeText = XInternAtom(display, "text/plain;charset=utf-8", False);
    const Atom html = XInternAtom(display, "text/html", False);
    const Atom privateType = XInternAtom(display, "application/x-clipboard-owner-private", False);
    const std::string htmlText = "<b>" + text + "</b>";
    // Bytes no text form could carry.
    const std::string privateBytes = std::string("\x00\x01\xfe\xff", 4) + text;

    const Time acquired = serverTime(display, window);
    XSetSelectionOwner(display, clipboard, window, acquired);
    if (XGetSelectionOwner(display, clipboard) != window)
        return 1;
    say("ready " + std::to_string(window));

    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionClear) {
            say("lost");
            continue;
        }
        if (event.type != SelectionRequest)
            continue;
        const XSelectionRequestEvent& request = event.xselectionrequest;
        char* name = XGetAtomName(display, request.target);
        say(std::string("request ") + (name ? name : "?"));
        if (name)
            XFree(name);
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = request.property == None ? request.target : request.property;
        // As the X conventions ask and Qt does, a request made before this program took the
        // clipboard (a paste key pressed while another program still held it) is refused: it
        // was meant for that program's content.
        const bool tooOld = request.time != CurrentTime && request.time < acquired;
        const bool ours = !tooOld && request.selection == clipboard && XGetSelectionOwner(display, clipboard) == window;
        if (!ours) {
            reply.property = None;
        } else if (request.target == targets) {
            const std::vector<Atom> offered{targets, timestamp, pngTarget, utf8, mimeText, html, privateType};
            XChangeProperty(display, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered.data()), int(offered.size()));
        } else if (request.target == timestamp) {
            const long value = long(acquired);
            XChangeProperty(display, request.requestor, reply.property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&value), 1);
        } else if (request.target == pngTarget || request.target == utf8 || request.target == mimeText ||
                   request.target == html || request.target == privateType) {
            const std::string& data = request.target == pngTarget     ? png
                                      : request.target == html        ? htmlText
                                      : request.target == privateType ? privateBytes
                                                                      : text;
            XChangeProperty(display, request.requestor, reply.property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
        } else {
            reply.property = None;
        }
        XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(display);
    }
}
