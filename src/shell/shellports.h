#pragma once

#include "platform/keyposter.h"
#include "platform/pastetransaction.h"
#include "platform/textselection.h"

#include <QFuture>
#include <QKeySequence>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The shell's view of the desktop facilities it drives. Each is a small seam so the triggers,
// menus and run roads can be exercised with a recording stand-in, and the real X11 layers are
// plugged in once, where the application is put together (platformports.h).

// Reading text out of other programs.
class SelectionCapture
{
public:
    virtual ~SelectionCapture() = default;
    virtual QFuture<std::optional<QString>> selectedText(bool shortWait) = 0;
    virtual QFuture<std::optional<TextSelection::Screenshot>> takeScreenshot(bool requiresText) = 0;
    // The text of an interactive screenshot put on the clipboard.
    virtual void copyTextFromScreenshot() = 0;

protected:
    SelectionCapture() = default;
    SelectionCapture(const SelectionCapture&) = default;
    SelectionCapture& operator=(const SelectionCapture&) = default;
};

// Keys typed into the front application, after the current main-thread work.
class KeyInjection
{
public:
    virtual ~KeyInjection() = default;
    virtual void postKey(VirtualKey key, Qt::KeyboardModifiers modifiers) = 0;
    // Text pasted into the focused window piece by piece, the clipboard given back at the end.
    virtual std::unique_ptr<PasteTransaction> beginPaste() = 0;

protected:
    KeyInjection() = default;
    KeyInjection(const KeyInjection&) = default;
    KeyInjection& operator=(const KeyInjection&) = default;
};

// The web-mode panel.
class WebModeSurface
{
public:
    virtual ~WebModeSurface() = default;
    [[nodiscard]] virtual bool exists() const = 0;
    [[nodiscard]] virtual bool isVisible() const = 0;
    // Shows the panel (making it on first use) and brings it to the front.
    virtual void show() = 0;
    virtual void close() = 0;
    virtual void setSelectedText(const QString& text) = 0;

protected:
    WebModeSurface() = default;
    WebModeSurface(const WebModeSurface&) = default;
    WebModeSurface& operator=(const WebModeSurface&) = default;
};

// Global key combinations by name.
class ShortcutFacility : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Registers, moves or (with none) drops a name's combination; the reason when the desktop
    // refused it (another program holds it).
    virtual std::optional<QString> setShortcut(const QString& name, const std::optional<QKeySequence>& shortcut) = 0;
    // What a name does, where the desktop lists the shortcuts it grants.
    virtual void describe(const QString& /*name*/, const QString& /*description*/) {}

Q_SIGNALS:
    void activated(const QString& name);
    // The name's key went down, before activated() at its release (where the desktop tells).
    void pressed(const QString& name);
    void grabFailed(const QString& name, const QString& reason);
};

// Messages for the user that show outside our windows.
class UserNotifier
{
public:
    virtual ~UserNotifier() = default;
    virtual void notify(const QString& title, const QString& body) = 0;

protected:
    UserNotifier() = default;
    UserNotifier(const UserNotifier&) = default;
    UserNotifier& operator=(const UserNotifier&) = default;
};
