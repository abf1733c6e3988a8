#pragma once

#include <QObject>
#include <QWidget>

class RootViewModel;

// A window the user opens from the tray or a shortcut must come up in front of the program they
// were working in. A view that hosts such a window inherits this and calls focus() when it comes
// on screen (from its showEvent):
//
//     class SettingsView : public QWidget, public FocusableWindow
//     {
//         QWidget* focusableView() override { return this; }
//         void showEvent(QShowEvent* e) override { QWidget::showEvent(e); focus(); }
//     };
class FocusableWindow
{
public:
    virtual ~FocusableWindow() = default;

    // The view whose window focus() brings forward.
    [[nodiscard]] virtual QWidget* focusableView() = 0;

    // Returns at once; on a later turn of the event loop raises the view's window above every
    // other window and activates it. Nothing happens when the view is gone by then or is not
    // in a shown window.
    void focus();
    static void focusWindowOf(QWidget* view);
    // Brings a top-level window back in front at once: shown, out of the minimised state (a
    // maximised or full-screen window stays so), raised and activated. A minimised window counts as
    // visible, and showing, raising or activating it alone leaves it minimised.
    static void bringForward(QWidget* window);
    // Takes a window out of the minimised state; nothing else of its state changes.
    static void restoreIfMinimized(QWidget* window);

protected:
    FocusableWindow() = default;
    FocusableWindow(const FocusableWindow&) = default;
    FocusableWindow& operator=(const FocusableWindow&) = default;
};

// Whether Quorvelin's windows appear in the desktop's taskbar and pager: a tray program whose
// "Hide Dock Icon" setting is on keeps its settings, run and editor windows out of them, where the
// desktop lets a program say so (platform/taskbarstate.h); elsewhere nothing changes. Only ordinary
// windows and dialogs are concerned: tool panels, popups and menus never show in a taskbar anyway.
//
// The shell makes one, lets it follow the setting, and every window shown afterwards takes the
// setting as it comes up:
//
//     TaskbarPresence taskbar;
//     taskbar.follow(RootViewModel::shared());
class TaskbarPresence : public QObject
{
    Q_OBJECT
public:
    explicit TaskbarPresence(QObject* parent = nullptr);
    ~TaskbarPresence() override;

    // Keeps windows out of the taskbar (true) or lets them in, for every window now and later.
    void setHidden(bool hidden);
    [[nodiscard]] bool isHidden() const { return m_hidden; }
    // Follows RootViewModel::shouldHideDockIcon from now on.
    void follow(RootViewModel& root);

    // Applies the setting at once to every top-level window there is now.
    static void applyToAllWindows(bool hidden);
    // Applies it to one top-level window (a shown one changes at once).
    static void apply(QWidget* window, bool hidden);
    // Whether the window's state asks to stay out of the taskbar (false where the desktop offers no
    // such state). For a shown window the window manager answers for it, so this may lag behind
    // apply().
    [[nodiscard]] static bool isSkippingTaskbar(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_hidden = false;
    QMetaObject::Connection m_following;
};
