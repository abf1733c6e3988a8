#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;
class QWindow;
class UserDefaultsStore;
class VisualEffectView;

// The floating panel of the quick-command view: a frameless tool window above other programs'
// windows, moved by dragging its background and resized at its corner, its size kept in the
// settings. It is made once and kept; closing only hides it. A hidden panel gives back its native
// window and backing store (they are made again when it shows), and the memory its conversation
// freed goes back to the system.
//
// "Closes on resign main": when our program stops being the active one (another program's
// window, or another of our own windows, took the focus) the panel hides, unless it is pinned.
// The check runs a moment after the deactivation, and a dialog or menu of the panel itself
// counts as the panel. A panel the desktop did not give the focus since it was shown (a
// compositor that would not activate it) has resigned nothing and stays. Nor does a window of the
// desktop's keyring that a request of ours brought up (KWallet's first-use window, its prompt to
// unlock a wallet) count as the user moving on: the panel stays, and takes the focus back once the
// request is over.
class QuickCommandPanel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(
        bool closesOnResignMain READ closesOnResignMain WRITE setClosesOnResignMain NOTIFY closesOnResignMainChanged)
public:
    static constexpr int defaultWidth = 600;
    static constexpr int deactivationCheckMs = 100;
    static constexpr int trimHeapAfterMs = 3000;
    // How long the panel waits for the focus to come back once a keyring request that took it is
    // over (the desktop hands it back as the keyring's window closes). Past that, the user went
    // elsewhere while the keyring's window was up, and the panel hides as it would have then.
    static constexpr int focusReturnWaitMs = 5000;
    static const QString sizeSettingsKey;

    explicit QuickCommandPanel(UserDefaultsStore& settings, QWidget* parent = nullptr);
    ~QuickCommandPanel() override;

    // The hosted view (the panel takes ownership); the previous one is deleted.
    void setContent(QWidget* content);
    [[nodiscard]] QWidget* content() const { return m_content.data(); }
    [[nodiscard]] VisualEffectView* background() const { return m_background; }

    // Shows the panel in front of every window and gives it the keyboard focus, with the
    // activation token on offer if there is one (FocusableWindow::offerActivationToken). The first
    // time it takes its kept size and is centred on the screen under the pointer.
    void present();
    // The size the panel opens in: `wanted` (the kept size, or the default), kept off the edges
    // of the screen's `available` area, at most 90 % of its width and 80 % of its height, so
    // that a panel kept at a smaller scale does not fill a scaled screen; never below `minimum`
    // or beyond `available`.
    [[nodiscard]] static QSize openingSize(QSize wanted, QSize minimum, QSize available);
    [[nodiscard]] bool hasBeenPresented() const { return m_presented; }

    [[nodiscard]] bool closesOnResignMain() const { return m_closesOnResignMain; }
    void setClosesOnResignMain(bool value);
    // Whether a request of ours to the desktop's keyring is under way (Keychain::requestsInFlight).
    void setKeyringRequestUnderWay(bool underWay);

Q_SIGNALS:
    void closesOnResignMainChanged(bool value);
    void visibilityChanged(bool visible);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void checkStillActive();
    void startDeactivationCheck();
    void askForFocusBack();
    void focusCameBack();
    void activate();
    void releaseWindow();
    [[nodiscard]] bool ownsWindow(const QWidget* window) const;
    [[nodiscard]] bool ownsFocusWindow(const QWindow* focus) const;

    UserDefaultsStore& m_settings;
    VisualEffectView* m_background = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QPointer<QWidget> m_content;
    QTimer m_deactivationCheck;
    QTimer m_saveSize;
    QTimer m_release;
    QTimer m_trimHeap;
    QTimer m_focusReturn;
    bool m_activeSinceShown = false;
    bool m_closesOnResignMain = true;
    bool m_focusLentToNotice = false; // a notice of ours holds the focus the panel had
    bool m_keyringRequestUnderWay = false;
    bool m_lostFocusInKeyringRequest = false; // the deactivation being checked came during one
    bool m_focusLentToKeyring = false;        // the keyring's window holds the focus the panel had
    bool m_presented = false;
};
