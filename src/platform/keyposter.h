#pragma once

#include "platform/keyinjection.h"
#include "store/terminalclasses.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

// The X keysym of a key (XK_c, XK_Right, XK_Control_L...).
quint32 keysymFor(VirtualKey key);

// The key that pastes into a window: Ctrl+V in most programs, a terminal emulator's own key in
// those (Ctrl+C and Ctrl+V would reach the program running in them as control characters).
enum class PasteKey { ctrlV, ctrlShiftV, shiftInsert };

// A selection (an X atom) and the window that must own it as a paste key goes down.
struct HeldSelection
{
    quint32 selection = 0;
    quint32 owner = 0;
};

class X11KeyInjector;

// Posts simulated keystrokes into the X input stream through XTest. Before each posted key it
// waits (at most waitForReleaseMs) for the user to let go of the keys still held from the
// shortcut that started the action, then releases any modifier still down: X does not let a
// posted key's modifiers replace the held ones, so Ctrl+C would otherwise arrive as Ctrl+Shift+C.
//
// A chord's modifiers are not pressed as keys: they are locked in the keyboard's state (XKB) for
// the one key press and release, and the locks of before are put back right after. Two things
// make that the only safe way:
//   - a user who lets go of Shift while a chord goes out would release a Shift we pressed (X
//     keeps one state per key, whoever pressed it): Ctrl+Shift+V would arrive as Ctrl+V; a
//     release cannot undo a locked modifier;
//   - a Qt program whose accessibility bridge is on (any AT-SPI client listens, as Quorvelin
//     does) holds back every key event until the accessibility registry answered for it, but
//     prepares a shortcut's edit command (Qt WebEngine's Paste) as soon as the key arrives; a Ctrl
//     press still held back then takes the command with it, and Ctrl+V pastes twice. Without a
//     Ctrl key event there is nothing to take it.
// The state is checked again right before the key goes down.
class KeyPoster : public QObject, public KeyInjection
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

    // Every post is queued and goes out after the current main-thread work and the wait for
    // released keys: modifiers the user still holds are released, the chord's modifiers are
    // locked, the key goes down and up, and the locks of before come back. Keys queued one after the
    // other are posted in that order. Callable from any thread.

    // A key press and release with exactly these modifiers (Ctrl, Shift, Alt, Meta).
    void postKey(VirtualKey key, Qt::KeyboardModifiers modifiers) override;
    // The copy key Ctrl+C for the focused window. posted (if given) is called on the main thread
    // once the key went out, with false when it was not posted. It is never posted into a terminal
    // emulator, where every copy key either interrupts the running program or may be bound to do
    // so, nor into a window of this program.
    void postCopy(std::function<void(bool)> posted = {});
    // The paste key of the focused window (pasteKeyForFocusedWindow), chosen when it goes out. A
    // window that pastes with Shift+Insert takes the PRIMARY selection (see PasteTransaction).
    void postPaste() override;
    // That paste key, chosen before: the selections it reads were written for it. posted is called
    // in the same turn of the event loop as the key goes down, before any request it brings is read.
    // The key goes down only while each of `held` is still owned by its window, as the X server
    // has it with every other program held still (posted then gets false otherwise): no copy made
    // between that look and the key can be what the key pastes.
    void postPasteKey(PasteKey key, std::function<void(bool)> posted = {}, std::vector<HeldSelection> held = {});

    // The terminal emulators, known by their windows' WM_CLASS, with the key each pastes with.
    // The settings hold the list; whoever owns this object hands it in. Default: the common ones.
    void setTerminalClasses(QList<TerminalClass> terminals) { m_terminals = std::move(terminals); }
    [[nodiscard]] const QList<TerminalClass>& terminalClasses() const { return m_terminals; }

    // The WM_CLASS (instance and class name) of the window that has the keyboard focus.
    [[nodiscard]] std::optional<QStringList> focusedWindowClass() const;
    // The terminal emulator that has the keyboard focus, if one has it.
    [[nodiscard]] std::optional<TerminalClass> focusedTerminal() const;
    [[nodiscard]] bool focusedWindowIsTerminal() const { return focusedTerminal().has_value(); }
    [[nodiscard]] PasteKey pasteKeyForFocusedWindow() const;
    // The keyboard focus is in one of this program's windows.
    [[nodiscard]] bool focusedWindowIsOwn() const override;
    [[nodiscard]] bool canPostKeys() const override { return isAvailable(); }

    // A ClipboardPasteTransaction.
    std::unique_ptr<PasteTransaction> beginPaste() override;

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
        std::optional<PasteKey> pasteKey; // of a paste: else the focused window's, when it goes out
        std::vector<HeldSelection> held{};
    };
    void enqueue(Pending pending);
    void processQueue();
    void postChord(const Pending& pending);
    void setInjecting(bool injecting);

    std::unique_ptr<X11KeyInjector> m_x11;
    std::deque<Pending> m_queue;
    QTimer* m_poll = nullptr;
    QElapsedTimer m_waitStarted; // monotonic: a change of the clock must not cut the wait short
    QTimer* m_injectionEnd = nullptr;
    QList<TerminalClass> m_terminals = defaultTerminalClasses();
    bool m_injecting = false;
};
