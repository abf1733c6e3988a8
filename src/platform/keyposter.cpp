#include "platform/keyposter.h"

#include "platform/platformlog.h"
#include "platform/x11pastetransaction.h"
#include "store/sharedinstance.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QTimer>
#include <QWindow>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

quint32 keysymFor(VirtualKey key)
{
    switch (key) {
    case VirtualKey::c:
        return XK_c;
    case VirtualKey::v:
        return XK_v;
    case VirtualKey::insert:
        return XK_Insert;
    case VirtualKey::rightArrow:
        return XK_Right;
    case VirtualKey::leftCommand:
        return XK_Control_L;
    case VirtualKey::rightCommand:
        return XK_Control_R;
    case VirtualKey::leftOption:
        return XK_Alt_L;
    case VirtualKey::rightOption:
        return XK_Alt_R;
    case VirtualKey::leftControl:
        return XK_Super_L;
    case VirtualKey::rightControl:
        return XK_Super_R;
    }
    return 0;
}

// The X side: one Xlib connection of its own, used on the main thread only.
class X11KeyInjector
{
public:
    X11KeyInjector()
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return;
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
            XCloseDisplay(m_display);
            m_display = nullptr;
        }
    }
    ~X11KeyInjector()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    X11KeyInjector(const X11KeyInjector&) = delete;
    X11KeyInjector& operator=(const X11KeyInjector&) = delete;

    [[nodiscard]] bool isAvailable() const { return m_display != nullptr; }

    // Whether any key at all is down: the user still holds (part of) the shortcut.
    bool anyKeyHeld()
    {
        std::array<char, 32> keys{};
        XQueryKeymap(m_display, keys.data());
        for (char byte : keys) {
            if (byte != 0)
                return true;
        }
        return false;
    }

    void releaseHeldModifiers()
    {
        std::array<char, 32> keys{};
        XQueryKeymap(m_display, keys.data());
        XModifierKeymap* map = XGetModifierMapping(m_display);
        if (!map)
            return;
        for (int i = 0; i < 8 * map->max_keypermod; ++i) {
            const KeyCode code = map->modifiermap[i];
            if (code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0)
                XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        }
        XFreeModifiermap(map);
    }

    // The key that types the keysym, or 0 when the keyboard has none.
    quint8 keycode(quint32 keysym) { return XKeysymToKeycode(m_display, keysym); }

    // The modifier bit (ShiftMask, ControlMask, Mod1Mask...) a modifier key sets, or 0.
    unsigned int modifierMask(quint32 keysym)
    {
        const KeyCode code = XKeysymToKeycode(m_display, keysym);
        XModifierKeymap* map = XGetModifierMapping(m_display);
        if (!map || code == 0) {
            if (map)
                XFreeModifiermap(map);
            return 0;
        }
        unsigned int mask = 0;
        for (int modifier = 0; modifier < 8 && mask == 0; ++modifier) {
            for (int i = 0; i < map->max_keypermod; ++i) {
                if (map->modifiermap[modifier * map->max_keypermod + i] == code) {
                    mask = 1U << modifier;
                    break;
                }
            }
        }
        XFreeModifiermap(map);
        return mask;
    }

    // One press and release of the key with exactly the modifiers of `wanted` in effect, whatever
    // the user holds or lets go of meanwhile, and only while each of `held` is owned by its window;
    // false when that state could not be had or a selection changed hands.
    bool postChord(quint8 keycode, unsigned int wanted, const std::vector<HeldSelection>& held)
    {
        if (held.empty())
            return postChordNow(keycode, wanted);
        // No other program's request is carried out while the server is grabbed: a copy is either
        // seen here, or made after the key is in the input stream. The grab spans only our own
        // requests to the server, never a wait for another program.
        XGrabServer(m_display);
        const bool stillHeld = std::all_of(held.cbegin(), held.cend(), [this](const HeldSelection& each) {
            return XGetSelectionOwner(m_display, each.selection) == each.owner;
        });
        const bool posted = stillHeld && postChordNow(keycode, wanted);
        XUngrabServer(m_display);
        XSync(m_display, False);
        if (!stillHeld)
            qCInfo(lcCapture) << "Keys: a selection changed hands; the paste key is held back";
        return posted;
    }

private:
    bool postChordNow(quint8 keycode, unsigned int wanted)
    {
        // Caps Lock and Num Lock stay as the user has them: they change no shortcut.
        const unsigned int numLock = modifierMask(XK_Num_Lock);
        const unsigned int chordMods = 0xff & ~(LockMask | numLock);
        XkbStateRec before{};
        if (XkbGetState(m_display, XkbUseCoreKbd, &before) != Success)
            return false;
        releaseHeldModifiers();
        XkbLockModifiers(m_display, XkbUseCoreKbd, chordMods, wanted);
        // Right before the key: nothing the user pressed since may mix in. A release cannot take a
        // locked modifier away, a press is let go of again.
        bool exact = false;
        for (int attempt = 0; attempt < 3 && !exact; ++attempt) {
            XkbStateRec now{};
            if (XkbGetState(m_display, XkbUseCoreKbd, &now) != Success)
                break;
            const unsigned int effective = now.mods & chordMods;
            exact = effective == wanted;
            if (!exact) {
                qCInfo(lcCapture) << "Keys: modifiers" << Qt::hex << effective << "in effect, not" << wanted
                                  << "; letting go of the held ones";
                releaseHeldModifiers();
                XkbLockModifiers(m_display, XkbUseCoreKbd, chordMods, wanted);
            }
        }
        if (exact) {
            XTestFakeKeyEvent(m_display, keycode, True, CurrentTime);
            XTestFakeKeyEvent(m_display, keycode, False, CurrentTime);
        }
        XkbLockModifiers(m_display, XkbUseCoreKbd, chordMods, before.locked_mods & chordMods);
        // The X server has the events when this returns.
        XSync(m_display, False);
        return exact;
    }

public:
    // The window's parent, or None when the window is a child of the root window (or is gone).
    Window parentBelowRoot(Window window)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int childCount = 0;
        if (XQueryTree(m_display, window, &root, &parent, &children, &childCount) == 0)
            return None;
        if (children)
            XFree(children);
        return parent == root ? None : parent;
    }

    // The window with the keyboard focus and its ancestors below the root window.
    std::vector<quint64> focusedWindowChain()
    {
        std::vector<quint64> chain;
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        for (int depth = 0; focus != None && focus != PointerRoot && depth < 16; ++depth) {
            chain.push_back(focus);
            focus = parentBelowRoot(focus);
        }
        return chain;
    }

    std::optional<QStringList> focusedWindowClass()
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        // The focus may sit on a child or a frame window: walk up to the first one with a class.
        for (int depth = 0; focus != None && focus != PointerRoot && depth < 16; ++depth) {
            XClassHint hint{nullptr, nullptr};
            if (XGetClassHint(m_display, focus, &hint) != 0) {
                QStringList names{QString::fromLocal8Bit(hint.res_name), QString::fromLocal8Bit(hint.res_class)};
                XFree(hint.res_name);
                XFree(hint.res_class);
                return names;
            }
            focus = parentBelowRoot(focus);
        }
        return std::nullopt;
    }

private:
    Display* m_display = nullptr;
};

KeyPoster::KeyPoster(QObject* parent)
    : QObject(parent), m_x11(std::make_unique<X11KeyInjector>()), m_poll(new QTimer(this)),
      m_injectionEnd(new QTimer(this))
{
    m_poll->setInterval(10);
    m_poll->setSingleShot(true);
    connect(m_poll, &QTimer::timeout, this, &KeyPoster::processQueue);
    // The posted events reach the global monitors a moment after they went out: the flag stays up
    // until then.
    m_injectionEnd->setInterval(50);
    m_injectionEnd->setSingleShot(true);
    connect(m_injectionEnd, &QTimer::timeout, this, [this] {
        if (m_queue.empty())
            setInjecting(false);
    });
}

KeyPoster::~KeyPoster() = default;

KeyPoster& KeyPoster::shared()
{
    return SharedInstance<KeyPoster>::get();
}

bool KeyPoster::isAvailable() const
{
    return m_x11->isAvailable();
}

void KeyPoster::postKey(VirtualKey key, Qt::KeyboardModifiers modifiers)
{
    enqueue({key, modifiers, Shortcut::none, {}, std::nullopt});
}

void KeyPoster::postCopy(std::function<void(bool)> posted)
{
    enqueue({VirtualKey::c, Qt::ControlModifier, Shortcut::copy, std::move(posted), std::nullopt});
}

void KeyPoster::postPaste()
{
    enqueue({VirtualKey::v, Qt::ControlModifier, Shortcut::paste, {}, std::nullopt});
}

void KeyPoster::postPasteKey(PasteKey key, std::function<void(bool)> posted, std::vector<HeldSelection> held)
{
    enqueue({VirtualKey::v, Qt::ControlModifier, Shortcut::paste, std::move(posted), key, std::move(held)});
}

std::unique_ptr<PasteTransaction> KeyPoster::beginPaste()
{
    return std::make_unique<ClipboardPasteTransaction>(*this);
}

std::optional<QStringList> KeyPoster::focusedWindowClass() const
{
    if (!m_x11->isAvailable())
        return std::nullopt;
    return m_x11->focusedWindowClass();
}

bool KeyPoster::focusedWindowIsOwn() const
{
    if (!m_x11->isAvailable())
        return false;
    const std::vector<quint64> chain = m_x11->focusedWindowChain();
    for (QWindow* window : QGuiApplication::allWindows()) {
        // winId() would make a native window for one that has none.
        if (window->handle() && std::find(chain.begin(), chain.end(), quint64(window->winId())) != chain.end())
            return true;
    }
    return false;
}

std::optional<TerminalClass> KeyPoster::focusedTerminal() const
{
    const auto names = focusedWindowClass();
    if (!names)
        return std::nullopt;
    for (const QString& name : *names) {
        if (name.isEmpty())
            continue;
        for (const TerminalClass& terminal : m_terminals) {
            if (terminal.windowClass.compare(name, Qt::CaseInsensitive) == 0)
                return terminal;
        }
    }
    return std::nullopt;
}

PasteKey KeyPoster::pasteKeyForFocusedWindow() const
{
    const auto terminal = focusedTerminal();
    if (!terminal)
        return PasteKey::ctrlV;
    return terminal->pasteKey == TerminalPasteKey::shiftInsert ? PasteKey::shiftInsert : PasteKey::ctrlShiftV;
}

void KeyPoster::enqueue(Pending pending)
{
    QMetaObject::invokeMethod(
        this,
        [this, pending = std::move(pending)] {
            m_queue.push_back(pending);
            if (m_queue.size() == 1 && !m_poll->isActive())
                processQueue();
        },
        Qt::QueuedConnection);
}

void KeyPoster::processQueue()
{
    while (!m_queue.empty()) {
        if (!m_waitStarted.isValid())
            m_waitStarted.start();
        if (m_x11->isAvailable() && m_x11->anyKeyHeld() && m_waitStarted.elapsed() < waitForReleaseMs) {
            m_poll->start();
            return;
        }
        m_waitStarted.invalidate();
        Pending pending = m_queue.front();
        m_queue.pop_front();
        if (pending.shortcut == Shortcut::copy) {
            // A copy is taken from another program: in a window of ours it would copy our own text,
            // and that copy is not told apart from our own clipboard writes. In a terminal emulator
            // every copy key is a risk: xterm turns Ctrl+Shift+C into ^C, and users of other
            // terminals often bind it to the interrupt.
            const bool own = focusedWindowIsOwn();
            if (own || focusedWindowIsTerminal()) {
                qCDebug(lcCapture) << "No copy key posted into" << (own ? "a window of ours" : "a terminal");
                if (pending.posted)
                    pending.posted(false);
                continue;
            }
        }
        if (pending.shortcut == Shortcut::paste) {
            switch (pending.pasteKey.value_or(pasteKeyForFocusedWindow())) {
            case PasteKey::ctrlV:
                break;
            case PasteKey::ctrlShiftV:
                pending.modifiers = Qt::ControlModifier | Qt::ShiftModifier;
                break;
            case PasteKey::shiftInsert:
                pending.key = VirtualKey::insert;
                pending.modifiers = Qt::ShiftModifier;
                break;
            }
        }
        postChord(pending);
    }
}

void KeyPoster::postChord(const Pending& pending)
{
    if (!m_x11->isAvailable()) {
        if (pending.posted)
            pending.posted(false);
        return;
    }
    const quint8 keycode = m_x11->keycode(keysymFor(pending.key));
    const std::array<std::pair<Qt::KeyboardModifier, KeySym>, 4> table{{{Qt::ControlModifier, XK_Control_L},
                                                                        {Qt::ShiftModifier, XK_Shift_L},
                                                                        {Qt::AltModifier, XK_Alt_L},
                                                                        {Qt::MetaModifier, XK_Super_L}}};
    bool complete = keycode != 0;
    unsigned int wanted = 0;
    for (const auto& [modifier, sym] : table) {
        if (complete && pending.modifiers.testFlag(modifier)) {
            const unsigned int mask = m_x11->modifierMask(sym);
            wanted |= mask;
            complete = mask != 0;
        }
    }
    setInjecting(true);
    m_injectionEnd->stop();
    const bool posted = complete && m_x11->postChord(keycode, wanted, pending.held);
    m_injectionEnd->start();
    if (pending.posted)
        pending.posted(posted);
}

void KeyPoster::setInjecting(bool injecting)
{
    if (m_injecting == injecting)
        return;
    m_injecting = injecting;
    Q_EMIT injectingChanged(injecting);
}
