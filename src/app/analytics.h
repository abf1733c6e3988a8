#pragma once

#include "providers/httpclient.h"
#include "providers/networkpolicy.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>

class RecordedShortcuts;
class RootViewModel;
class UserDefaults;

// Posts named usage signals as JSON to an endpoint fixed at build time
// (QUORVELIN_ANALYTICS_ENDPOINT) or set in the settings ("analyticsEndpoint"). Without an
// endpoint nothing leaves the machine. Only https is used, except to a loopback address.
// Callers pass counts and flags only: never the user's text, titles or paths.
class AnalyticsClient : public QObject
{
    Q_OBJECT
public:
    using Parameters = QMap<QString, QString>;

    explicit AnalyticsClient(QObject* parent = nullptr);

    // The application's identifier at the analytics service.
    static QString defaultAppIdentifier() { return QStringLiteral("5B0C1E4A-7A35-4C8E-9D62-2F1B8E93C0D7"); }
    // The endpoint of the build or, without one, of `settings`, when it is one we may post to.
    static std::optional<QUrl> configuredEndpoint(const UserDefaults& settings);
    static bool isAcceptableEndpoint(const QUrl& url) { return isHttpsOrLoopbackHttp(url); }

    // Called once at launch, before any signal. An endpoint that is not acceptable is dropped.
    void initialize(const QString& appIdentifier, const std::optional<QUrl>& endpoint);
    [[nodiscard]] bool isSending() const { return m_endpoint.has_value(); }
    [[nodiscard]] QString appIdentifier() const { return m_appIdentifier; }

    // Hands the signal over and returns; delivery is not waited for and failures are dropped.
    void send(const QString& signal, const Parameters& parameters, std::optional<double> value = std::nullopt);

Q_SIGNALS:
    // Every signal handed over, also when nothing is posted (for observers and tests).
    void signalSent(const QString& signal, const AnalyticsClient::Parameters& parameters, std::optional<double> value);

private:
    QString m_appIdentifier = defaultAppIdentifier();
    std::optional<QUrl> m_endpoint;
    std::unique_ptr<Http::Client> m_http;
    std::map<Http::Reply*, std::unique_ptr<Http::Reply>> m_posting;
};

// The launch snapshot of how the user set the program up, merged with `extra` (extra wins). A
// shortcut counts as configured when `shortcuts` (the ones registered with the desktop) holds a
// combination for it; without them none does.
[[nodiscard]] AnalyticsClient::Parameters standardAnalyticsParameters(const RootViewModel& root,
                                                                      const RecordedShortcuts* shortcuts = nullptr);
void sendAnalyticsSignal(const QString& name, const AnalyticsClient::Parameters& extra, const RootViewModel& root,
                         AnalyticsClient& client, const RecordedShortcuts* shortcuts = nullptr);
// "commandSent": `count` as the number, whether the command was a stored one as parameter.
void sendCommandSentSignal(int count, bool isSavedCommand, AnalyticsClient& client);
