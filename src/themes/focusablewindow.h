#pragma once

#include "platform/windowactivation.h"

#include <QObject>
#include <QWidget>

#include <optional>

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
    // maximised or full-screen window stays so), raised and activated, with the activation token
    // on offer if there is one. A minimised window counts as visible, and showing, raising or
    // activating it alone leaves it minimised.
    //
    // A Wayland compositor never tells a program that its window was minimised, and a program can
    // neither ask whether it is nor take it out of that state. With a token, the compositor
    // activates the window, which brings it out of the minimised state. Without one, a window
    // that is shown but does not have the focus (minimised, perhaps) is mapped anew: the
    // compositor shows it as a new window, in front, and gives it the focus.
    static void bringForward(QWidget* window);
    // Takes a window out of the minimised state; nothing else of its state changes.
    static void restoreIfMinimized(QWidget* window);
    // Whether the window is being mapped anew by bringForward(): the hide and show that come with
    // it are no close and no opening.
    [[nodiscard]] static bool isMappedAnew(const QWidget* window);

    // The right to come to the front that the desktop handed a start of the program, for the
    // window that start's action brings forward next (the token arrives just before the action).
    // Used once, and dropped when that window does not come within activationTokenLifeMs (an
    // action may read the selection first, or show no window at all). Main thread only.
    static constexpr int activationTokenLifeMs = 10000;
    static void offerActivationToken(const ActivationToken& token);
    [[nodiscard]] static std::optional<ActivationToken> takeActivationToken();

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
