#pragma once

#include "platform/globalshortcuts.h"

#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QPointer>
#include <QVariantMap>

class PortalRequest;
class QDBusMessage;

// Global shortcuts through the desktop's GlobalShortcuts portal (Wayland desktops that offer it).
// The desktop, not the program, decides which key a name gets: it may take the combination asked
// for, ask the user, or leave the name without a key until the user assigns one in its own
// settings (KDE does that). A name without a key yet is waiting, not refused: nothing is told for
// it, and it works once the desktop reports a key (ShortcutsChanged) or simply starts sending
// Activated for it. Only a refusal of the desktop is reported through grabFailed().
//
// KDE takes the combination asked for only for a name it has never given a key: once it gave one,
// that key stays (the user changes it in System Settings), whatever is asked for later, and the
// portal offers no way for a program to change it. So the key the desktop reports for each name
// (desktopKey(), desktopKeyChanged()) is the one that works, and is what the settings show.
//
// The desktop keeps the user's assignments under the session's token (KDE names its shortcut
// component after it), so every session, in every run, uses the same one. A change of the set of
// names closes the session and opens a new one with that token, since a session binds only once.
// isAvailable() turns true once the portal answered that it offers the interface.
//
// A session lives as long as the portal process and its back end do: when either goes away (a
// crash, an update) or the portal closes the session, a new session is opened with the same token
// and the same names, so the keys keep working. Where the desktop grants no shortcuts at all (no
// such portal, a refusal, no answer), that is said once for every name (desktopRefusal()).
class PortalGlobalShortcuts final : public GlobalShortcuts
{
    Q_OBJECT
public:
    static constexpr QLatin1StringView portalService{"org.freedesktop.portal.Desktop"};
    static constexpr QLatin1StringView portalPath{"/org/freedesktop/portal/desktop"};
    static constexpr QLatin1StringView portalInterface{"org.freedesktop.portal.GlobalShortcuts"};
    // The last element of every session's path: what the desktop files the assignments under.
    static constexpr QLatin1StringView sessionToken{"quorvelin"};

    explicit PortalGlobalShortcuts(QObject* parent = nullptr);
    ~PortalGlobalShortcuts() override;

    [[nodiscard]] bool isAvailable() const override { return m_available == Availability::yes; }
    [[nodiscard]] bool isAvailabilityKnown() const override { return m_available != Availability::unknown; }

    void setDescription(const QString& name, const QString& description) override;
    [[nodiscard]] std::optional<QString> desktopRefusal() const override { return m_refusal; }

    // The key the desktop gave a name, as the desktop describes it ("Meta+K"); none while the
    // name waits for one.
    [[nodiscard]] std::optional<QString> assignedTrigger(const QString& name) const;
    // The same, and an empty text for a name the desktop listed without a key; none until the
    // desktop listed the name in the current session.
    [[nodiscard]] std::optional<QString> desktopKey(const QString& name) const override;
    // Where the user changes the key the desktop gave one of our names: on KDE Plasma
    // "System Settings → Shortcuts → "quorvelin"".
    static QString keySettingsPlace();

    // The portal's trigger text for a combination: "CTRL+SHIFT+k".
    static QString preferredTrigger(QKeyCombination combination);

protected:
    std::optional<QString> bind(const QString& name, QKeyCombination combination) override;
    void unbind(const QString& name) override;

private Q_SLOTS:
    void onActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                     const QVariantMap& options);
    void onShortcutsChanged(const QDBusMessage& message);
    void onSessionClosed(const QDBusMessage& message);
    void onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    enum class Availability { unknown, yes, no };
    enum class Step { none, closingSession, creatingSession, binding };

    void scheduleRebind();
    void rebind();
    void createSession();
    void bindShortcuts();
    // Calls a portal method that answers through a Request object; its answer comes to
    // onRequestResponse.
    void callWithRequest(const QString& method, const QVariantList& arguments, const QString& token);
    void onRequestResponse(uint response, const QVariantMap& results);
    // The portal or its back end went away, or closed the session: a new session takes its place.
    void sessionLost(const char* why);
    void closeInBackEnds(const QString& session);
    void sessionClosed();
    void watchPortal();
    [[nodiscard]] QString nextRequestToken();
    [[nodiscard]] QVariant requestedShortcuts() const;
    // Takes in the keys a portal answer or signal reports; true when it listed every requested name.
    bool takeTriggers(const QVariant& shortcuts);
    void forgetTriggers();
    void failAll(const QString& reason);
    [[nodiscard]] QString description(const QString& name) const;

    Availability m_available = Availability::unknown;
    Step m_step = Step::none;
    bool m_rebindScheduled = false;
    QString m_session;
    QPointer<PortalRequest> m_request;
    // The portal process ended while it held our session.
    bool m_portalEnded = false;
    std::optional<QString> m_refusal;
    // Since the last session opened after a loss: a back end that dies at every session is not
    // restarted in a tight loop.
    QElapsedTimer m_sinceReopen;
    std::map<QString, QString> m_descriptions;
    // The names asked for in the current session and the combinations they ask for.
    std::map<QString, QKeyCombination> m_requested;
    // The desktop's description of each requested name's key (empty while it has none), as the
    // current session was told; none before it was, or once a new session is to replace it.
    std::map<QString, QString> m_triggers;
    int m_requestCounter = 0;
};
