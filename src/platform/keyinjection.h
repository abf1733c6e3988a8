#pragma once

#include <Qt>

#include <memory>

class PasteTransaction;

// The keys the shell posts or compares. Posted by keysym, so any keyboard layout works.
// Command is Ctrl, Option is Alt and Control is Super on Linux.
enum class VirtualKey {
    c,
    v,
    insert,
    rightArrow,
    leftCommand,
    rightCommand,
    leftOption,
    rightOption,
    leftControl,
    rightControl
};

// Keys typed into the front application, after the current main-thread work. KeyPoster types
// them into the X server; tests hand in a stand-in that records what it was asked to type.
class KeyInjection
{
public:
    virtual ~KeyInjection() = default;

    // A key press and release with exactly these modifiers (Ctrl, Shift, Alt, Meta).
    virtual void postKey(VirtualKey key, Qt::KeyboardModifiers modifiers) = 0;
    // The paste key of the focused window.
    virtual void postPaste() = 0;
    // Text pasted into the focused window piece by piece, the clipboard given back at the end.
    virtual std::unique_ptr<PasteTransaction> beginPaste() = 0;
    // The keyboard focus is in one of this program's windows.
    [[nodiscard]] virtual bool focusedWindowIsOwn() const = 0;
    // Whether keys reach the front application at all (not on Wayland, which has no XTest).
    [[nodiscard]] virtual bool canPostKeys() const { return true; }

protected:
    KeyInjection() = default;
    KeyInjection(const KeyInjection&) = default;
    KeyInjection& operator=(const KeyInjection&) = default;
};
