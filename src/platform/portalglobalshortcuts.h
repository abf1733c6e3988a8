#pragma once

#include "platform/globalshortcuts.h"

#include <QDBusObjectPath>
#include <QVariantMap>

// Global shortcuts through the desktop's GlobalShortcuts portal (Wayland desktops that offer it).
// The portal asks the user to confirm the combinations, so everything here is asynchronous:
// setShortcut() accepts what it is given, and a combination the desktop does not grant is told
// later through grabFailed(). isAvailable() turns true once the portal answered that it offers
// the interface. The set of names is bound anew in a fresh session whenever it changes.
class PortalGlobalShortcuts final : public GlobalShortcuts
{
    Q_OBJECT
public:
    static constexpr QLatin1StringView portalService{"org.freedesktop.portal.Desktop"};
    static constexpr QLatin1StringView portalPath{"/org/freedesktop/portal/desktop"};
    static constexpr QLatin1StringView portalInterface{"org.freedesktop.portal.GlobalShortcuts"};

    explicit PortalGlobalShortcuts(QObject* parent = nullptr);
    ~PortalGlobalShortcuts() override;

    [[nodiscard]] bool isAvailable() const override { return m_available == Availability::yes; }

    void setDescription(const QString& name, const QString& description) override;

    // The portal's trigger text for a combination: "CTRL+SHIFT+k".
    static QString preferredTrigger(QKeyCombination combination);

protected:
    std::optional<QString> bind(const QString& name, QKeyCombination combination) override;
    void unbind(const QString& name) override;

private Q_SLOTS:
    void onActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                     const QVariantMap& options);
    void onDeactivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                       const QVariantMap& options);
    void onRequestResponse(uint response, const QVariantMap& results);

private:
    enum class Availability { unknown, yes, no };
    enum class Step { none, creatingSession, binding };

    void scheduleRebind();
    void rebind();
    void closeSession();
    // Calls a portal method that answers through a Request object; its Response comes to
    // onRequestResponse.
    void callWithRequest(const QString& method, const QVariantList& arguments, const QString& token);
    void failAll(const QString& reason);
    [[nodiscard]] QString description(const QString& name) const;

    Availability m_available = Availability::unknown;
    Step m_step = Step::none;
    bool m_rebindScheduled = false;
    QString m_session;
    QString m_requestPath;
    std::map<QString, QString> m_descriptions;
    // The names bound in the current request, and the combinations asked for.
    std::map<QString, QKeyCombination> m_requested;
    QString m_pressed;
    int m_tokenCounter = 0;
};
