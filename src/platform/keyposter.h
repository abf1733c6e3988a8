#pragma once

#include "store/userdefaultsstore.h"

#include <QObject>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

// The keys the shell posts or compares. Posted by keysym, so any keyboard layout works.
// Command is Ctrl, Option is Alt and Control is Super on Linux.
enum class VirtualKey {
    c,
    v,
    rightArrow,
    leftCommand,
    rightCommand,
    leftOption,
    rightOption,
    leftControl,
    rightControl
};

// The X keysym of a key (XK_c, XK_Right, XK_Control_L...).
quint32 keysymFor(VirtualKey key);

// WM_CLASS names (either part, compared without case) of the terminal emulators, where Ctrl+C
// would interrupt the running program: there the copy and paste keys get Shift as well.
extern const DefaultsKey<QStringList> terminalWindowClassesKey;
QStringList defaultTerminalWindowClasses();

class X11KeyInjector;

// Posts simulated keystrokes into the X input stream through XTest. Before each posted key it
// waits (at most waitForReleaseMs) for the user to let go of the keys still held from the
// shortcut that started the action, then releases any modifier still down: X does not let a
// posted key's modifiers replace the held ones, so Ctrl+C would otherwise arrive as Ctrl+Shift+C.
class KeyPoster : public QObject
{
    Q_OBJECT
    // True while keys that Quorvelin posted are on their way: global monitors ignore them.
    Q_PROPERTY(bool injecting READ isInjecting NOTIFY injectingChanged)
public:
    static constexpr int waitForReleaseMs = 300;

    explicit KeyPoster(QObject* parent = nullptr);
    ~KeyPoster() override;

    static KeyPoster& shared();

    // False without an X server that offers XTest (on Wayland, for instance).
    [[nodiscard]] bool isAvailable() const;
    [[nodiscard]] bool isInjecting() const { return m_injecting; }

    // Posts a key press and release with exactly these modifiers (Ctrl, Shift, Alt, Meta), at once.
    // Modifiers the user still holds are released first. Returns false when nothing could be posted.
    bool postKeyPress(VirtualKey key, Qt::KeyboardModifiers modifiers);

    // Queues the key press after the current main-thread work and the wait for released keys.
    // Keys queued one after the other are posted in that order. Callable from any thread.
    void postKeyPressOnMainQueue(VirtualKey key, Qt::KeyboardModifiers modifiers);

    // The copy and paste keys of the focused window: Ctrl+C / Ctrl+V, or Ctrl+Shift+C / Ctrl+Shift+V
    // in a terminal emulator. Queued like postKeyPressOnMainQueue; posted (if given) is called on
    // the main thread once the key went out, with false when it could not be posted. The copy key
    // is never posted into a window of this program (posted gets false).
    void postCopyOnMainQueue(std::function<void(bool)> posted = {});
    void postPasteOnMainQueue(std::function<void(bool)> posted = {});

    // The WM_CLASS (instance and class name) of the window that has the keyboard focus.
    [[nodiscard]] std::optional<QStringList> focusedWindowClass() const;
    [[nodiscard]] bool focusedWindowIsTerminal() const;
    // The keyboard focus is in one of this program's windows.
    [[nodiscard]] bool focusedWindowIsOwn() const;

Q_SIGNALS:
    void injectingChanged(bool injecting);

private:
    enum class Shortcut { none, copy, paste };
    struct Pending
    {
        VirtualKey key;
        Qt::KeyboardModifiers modifiers;
        Shortcut shortcut;
        std::function<void(bool)> posted;
    };
    void enqueue(Pending pending);
    void processQueue();
    void setInjecting(bool injecting);

    std::unique_ptr<X11KeyInjector> m_x11;
    std::deque<Pending> m_queue;
    QTimer* m_poll = nullptr;
    qint64 m_waitStartedMs = -1;
    bool m_injecting = false;
};
