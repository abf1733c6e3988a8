/*
 * Builds and posts usage signals. configuredEndpoint picks an endpoint from the build or the
 * settings, and initialize stores it with the app identifier. send emits every signal to
 * observers, then posts it as compact JSON when an endpoint is set. Pending replies stay in a map
 * keyed by their own pointer until their handler erases them. The free functions gather the setup
 * snapshot from the central state and the recorded shortcuts, and route named signals through one
 * client.
 */
#include "app/analytics.h"

#include "app/rootviewmodel.h"
#include "providers/networkpolicy.h"
#include "store/namedactions.h"
#include "store/recordedshortcuts.h"
#include "store/userdefaults.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#ifndef QUORVELIN_ANALYTICS_ENDPOINT
#define QUORVELIN_ANALYTICS_ENDPOINT ""
#endif

namespace {

// Parameters map strings to strings, so booleans travel as the texts "true" and "false".
QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

AnalyticsClient::AnalyticsClient(QObject* parent) : QObject(parent)
{}

std::optional<QUrl> AnalyticsClient::configuredEndpoint(const UserDefaults& settings)
{
    // The build's text wins; the settings entry is read only when the build text is empty.
    QString text = QStringLiteral(QUORVELIN_ANALYTICS_ENDPOINT);
    if (text.isEmpty())
        text = settings.object(QStringLiteral("analyticsEndpoint")).toString();
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    // Blank or whitespace-only text, and any URL the acceptance check refuses, give no endpoint,
    // so send() posts nothing.
    if (text.trimmed().isEmpty() || !isAcceptableEndpoint(url))
        return std::nullopt;
    return url;
}

void AnalyticsClient::initialize(const QString& appIdentifier, const std::optional<QUrl>& endpoint)
{
    m_appIdentifier = appIdentifier;
    // The endpoint is checked again here because callers may pass one that did not come from
    // configuredEndpoint.
    m_endpoint = endpoint && isAcceptableEndpoint(*endpoint) ? endpoint : std::nullopt;
}

void AnalyticsClient::send(const QString& signal, const Parameters& parameters, std::optional<double> value)
{
    // Emitted before the endpoint check, so observers see every call even when nothing is posted.
    Q_EMIT signalSent(signal, parameters, value);
    if (!m_endpoint)
        return;

    QJsonObject payload{{QStringLiteral("appID"), m_appIdentifier},
                        {QStringLiteral("signal"), signal},
                        {QStringLiteral("sentAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
    QJsonObject fields;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        fields.insert(it.key(), it.value());
    payload.insert(QStringLiteral("parameters"), fields);
    if (value)
        payload.insert(QStringLiteral("value"), *value);

    // The HTTP client is made on the first post; if make() yields none, this signal is dropped and
    // the next send tries again.
    if (!m_http)
        m_http = Http::Client::make();
    if (!m_http)
        return;
    Http::Request request{*m_endpoint, {}, Http::Redirects::noLessSafe, std::chrono::milliseconds(15000)};
    request.setHeader("Content-Type", "application/json");
    std::unique_ptr<Http::Reply> reply = m_http->post(request, QJsonDocument(payload).toJson(QJsonDocument::Compact));
    Http::Reply* posting = reply.get();
    // The map owns the reply while it is pending. When the handler runs it erases the entry by the
    // raw pointer, which destroys the reply.
    reply->setHandlers({{}, {}, [this, posting] { m_posting.erase(posting); }});
    m_posting.emplace(posting, std::move(reply));
}

AnalyticsClient::Parameters standardAnalyticsParameters(const RootViewModel& root, const RecordedShortcuts* shortcuts)
{
    AnalyticsClient::Parameters parameters{
        {QStringLiteral("isDockIconHidden"), flag(root.shouldHideDockIcon())},
        {QStringLiteral("numberOfAssistants"), QString::number(root.assistants().size())},
        {QStringLiteral("numberOfCommands"), QString::number(root.commands().size())},
        {QStringLiteral("numberOfVisibleCommands"), QString::number(root.visibleCommands().size())}};
    for (const NamedAction& action : namedActions()) {
        // Only actions with an analytics flag add a key. Each reads "true" only when shortcuts
        // were given and hold a combination for that action's name.
        if (action.analyticsFlag) {
            parameters.insert(QString::fromLatin1(action.analyticsFlag),
                              flag(shortcuts && shortcuts->shortcut(action.name).has_value()));
        }
    }
    return parameters;
}

void sendAnalyticsSignal(const QString& name, const AnalyticsClient::Parameters& extra, const RootViewModel& root,
                         AnalyticsClient& client, const RecordedShortcuts* shortcuts)
{
    AnalyticsClient::Parameters parameters = standardAnalyticsParameters(root, shortcuts);
    parameters.insert(extra); // extra values win
    client.send(name, parameters);
}

void sendCommandSentSignal(int count, bool isSavedCommand, AnalyticsClient& client)
{
    // The count becomes the signal's numeric value, e.g. 3 is sent as 3.0.
    client.send(QStringLiteral("commandSent"), {{QStringLiteral("isSavedCommand"), flag(isSavedCommand)}},
                static_cast<double>(count));
}
