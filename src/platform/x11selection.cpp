#include "platform/x11selection.h"

#include <QDeadlineTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cerrno>
#include <climits>
#include <initializer_list>
#include <poll.h>

namespace {

// Waits for the answer to our conversion request; false when none came in time.
bool waitForSelectionNotify(Display* display, Window requestor, const QDeadlineTimer& deadline, XEvent& event)
{
    for (;;) {
        while (XPending(display) > 0) {
            XNextEvent(display, &event);
            if (event.type == SelectionNotify && event.xselection.requestor == requestor)
                return true;
        }
        const qint64 remaining = deadline.remainingTime();
        if (remaining == 0)
            return false;
        pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
        if (poll(&descriptor, 1, static_cast<int>(remaining)) < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

std::optional<QString> readPrimarySelectionText(int timeoutMs)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return std::nullopt;
    // The window goes with the connection.
    const Window requestor = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom property = XInternAtom(display, "QUORVELIN_SELECTION", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom incr = XInternAtom(display, "INCR", False);
    const QDeadlineTimer deadline(timeoutMs);

    std::optional<QString> text;
    for (const Atom target : {utf8, static_cast<Atom>(XA_STRING)}) {
        XConvertSelection(display, XA_PRIMARY, target, property, requestor, CurrentTime);
        XFlush(display);
        XEvent event{};
        if (!waitForSelectionNotify(display, requestor, deadline, event))
            break;
        if (event.xselection.property == None)
            continue; // not offered in this form
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(display, requestor, property, 0, LONG_MAX / 4, True, AnyPropertyType,
                                              &type, &format, &items, &after, &data);
        if (status == Success && type != incr && format == 8 && data) {
            const auto* bytes = reinterpret_cast<const char*>(data);
            const auto size = static_cast<qsizetype>(items);
            text = target == utf8 ? QString::fromUtf8(bytes, size) : QString::fromLatin1(bytes, size);
        }
        if (data)
            XFree(data);
        break;
    }
    XCloseDisplay(display);
    return text;
}

bool clipboardOwnerAnswers(int timeoutMs)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return true;
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    bool answers = true;
    if (XGetSelectionOwner(display, clipboard) != None) {
        const Window requestor = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        const Atom property = XInternAtom(display, "QUORVELIN_SELECTION", False);
        XConvertSelection(display, clipboard, XInternAtom(display, "TARGETS", False), property, requestor, CurrentTime);
        XFlush(display);
        XEvent event{};
        answers = waitForSelectionNotify(display, requestor, QDeadlineTimer(timeoutMs), event);
    }
    XCloseDisplay(display);
    return answers;
}
