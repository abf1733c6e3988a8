/*
 * Checks a JSON feed over HTTP for a newer version and reports the outcome through the checked
 * signal. checkForUpdates validates the feed address, starts at most one GET at a time and arms a
 * deadline timer. The reply's handlers collect the body under a size cap. Every ending of a
 * started check goes through finish: timeout, oversize, HTTP error, read failure, or a full body
 * judged by evaluate. finish drops the reply and body, re-enables checking via
 * canCheckForUpdatesChanged and emits the result, so a set m_reply is what marks a check in
 * progress.
 */
#include "app/updatechecker.h"

#include "app/applog.h"
#include "app/migration.h"
#include "providers/networkpolicy.h"
#include "store/sharedinstance.h"
#include "store/userdefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <utility>

#ifndef QUORVELIN_UPDATE_FEED
#define QUORVELIN_UPDATE_FEED ""
#endif

std::optional<QUrl> UpdateChecker::configuredFeed(const UserDefaults& settings)
{
    // A feed set at build time wins; the settings file's updateFeedURL entry is read only when
    // none was built in.
    QString text = QStringLiteral(QUORVELIN_UPDATE_FEED).trimmed();
    if (text.isEmpty())
        text = settings.object(QStringLiteral("updateFeedURL")).toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Kept even when it is not one we may read: a check then says why, instead of the menu item
    // being off without a word.
    return QUrl(text, QUrl::StrictMode);
}

QString UpdateChecker::noFeedText()
{
    return tr("No update feed is set, so Quorvelin cannot check for a newer version. A feed can be "
              "set in the settings file under \"updateFeedURL\".");
}

UpdateChecker::UpdateChecker(std::optional<QUrl> feed, QString currentVersion, QObject* parent)
    : QObject(parent), m_feed(std::move(feed)), m_currentVersion(std::move(currentVersion))
{
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(defaultDeadline);
    // The transfer timeout of the request catches a silent feed; this one a feed that keeps
    // sending a byte now and then.
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        // A timeout that arrives after finish has already released the reply does nothing.
        if (!m_reply)
            return;
        qCWarning(lcApp) << "Update check failed: no answer within" << m_deadline.interval() << "ms";
        finish({Result::Kind::failed, {}, {}, QStringLiteral("The update feed did not answer in time.")});
    });
}

UpdateChecker& UpdateChecker::shared()
{
    return SharedInstance<UpdateChecker>::get();
}

void UpdateChecker::checkForUpdates()
{
    if (!m_feed) {
        // The tray's item stays enabled without a feed: say why nothing can be checked.
        Q_EMIT checked({Result::Kind::failed, {}, {}, noFeedText()});
        return;
    }
    // Only one check runs at a time; a second call while m_reply is set is dropped without
    // emitting checked.
    if (m_reply) {
        qCDebug(lcApp) << "Update check ignored: one is running";
        return;
    }
    if (!isAcceptableUrl(*m_feed)) {
        qCWarning(lcApp) << "Update feed refused: not https";
        Q_EMIT checked({Result::Kind::failed,
                        {},
                        {},
                        QStringLiteral("The update feed must be an https address; no check was made.")});
        return;
    }

    // The client is made on the first check and then reused; while it cannot be made, each check
    // reports it as unavailable.
    if (!m_http)
        m_http = Http::Client::make();
    if (!m_http) {
        Q_EMIT checked({Result::Kind::failed, {}, {}, Http::Client::unavailableText()});
        return;
    }
    Http::Request request{*m_feed, {}, Http::Redirects::sameOrigin, std::chrono::milliseconds(15000)};
    request.setHeader("Accept", "application/json");
    request.setHeader("User-Agent", QStringLiteral("Quorvelin/%1").arg(m_currentVersion).toUtf8());
    m_body.clear();
    m_reply = m_http->get(request);
    m_deadline.start();
    Q_EMIT canCheckForUpdatesChanged(false);
    qCDebug(lcApp) << "Update check started";

    // finish() lets go of the reply, which may happen inside its own handlers.
    m_reply->setHandlers(
        {[this] {
             // Asks for no more than one byte past the cap, so reading maxFeedSize + 1 bytes is
             // enough to tell the feed is too large without buffering the rest.
             m_body += m_reply->read(maxFeedSize + 1 - m_body.size());
             if (m_body.size() > maxFeedSize)
                 finish({Result::Kind::failed, {}, {}, QStringLiteral("The update feed is larger than expected.")});
         },
         {},
         [this] {
             const int status = m_reply->status().value_or(0);
             // A status of 0, meaning none is known, is not treated as an HTTP error here; a
             // failed transfer is caught by failure() below.
             if (status != 0 && status != 200) {
                 qCWarning(lcApp) << "Update check failed: HTTP" << status;
                 finish({Result::Kind::failed,
                         {},
                         {},
                         QStringLiteral("The update feed answered with HTTP %1.").arg(status)});
                 return;
             }
             if (const std::optional<QString> failure = m_reply->failure()) {
                 qCWarning(lcApp) << "Update check failed: the feed could not be read";
                 finish({Result::Kind::failed,
                         {},
                         {},
                         QStringLiteral("The update feed could not be read: %1").arg(*failure)});
                 return;
             }
             m_body += m_reply->readAll();
             finish(evaluate(m_body));
         }});
}

UpdateChecker::Result UpdateChecker::evaluate(const QByteArray& body) const
{
    if (body.size() > maxFeedSize)
        return {Result::Kind::failed, {}, {}, QStringLiteral("The update feed is larger than expected.")};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {Result::Kind::failed, {}, {}, QStringLiteral("The update feed is not valid JSON.")};
    const QJsonObject feed = document.object();

    // A version must start with a digit and be at most 64 characters of digits, letters, dots,
    // plus or minus signs.
    static const QRegularExpression versionPattern(QStringLiteral("^[0-9][0-9A-Za-z.+-]{0,63}$"));
    const QString version = feed.value(QStringLiteral("version")).toString().trimmed();
    if (!versionPattern.match(version).hasMatch())
        return {Result::Kind::failed, {}, {}, QStringLiteral("The update feed names no version.")};

    // A feed version equal to or older than the running one reports upToDate with the current
    // version; only a newer one needs a download page.
    if (compareVersions(version, m_currentVersion) <= 0)
        return {Result::Kind::upToDate, m_currentVersion, {}, {}};

    const QUrl page(feed.value(QStringLiteral("url")).toString().trimmed(), QUrl::StrictMode);
    if (!isAcceptableUrl(page))
        return {Result::Kind::failed, {}, {}, QStringLiteral("The update feed names no https download page.")};
    return {Result::Kind::newer, version, page, {}};
}

void UpdateChecker::finish(const Result& result)
{
    // Stopping the deadline and releasing m_reply first leaves the timer's handler nothing to act
    // on. canCheckForUpdatesChanged(true) is emitted before checked, so receivers of the result
    // already see checking enabled again.
    m_deadline.stop();
    // A reply still running is given up (too large): its own end no longer counts.
    m_reply.reset();
    m_body.clear();
    qCDebug(lcApp) << "Update check done:" << int(result.kind);
    Q_EMIT canCheckForUpdatesChanged(true);
    Q_EMIT checked(result);
}
