#pragma once

#include "providers/httpclient.h"
#include "providers/networkpolicy.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class UserDefaults;

// Tells whether a newer Quorvelin is out. It reads a small JSON feed,
//   {"version": "2.1.0", "url": "https://.../download"}
// from the address fixed at build time (CMake cache variable QUORVELIN_UPDATE_FEED) or, without
// one, in the settings ("updateFeedURL"), and compares the version with the running one. It never
// downloads or runs anything: a newer version comes with the address of its download page, for
// the user to open. Only https is used (plain http only to this machine's loopback address). With
// no feed there is nothing to check: canCheckForUpdates stays false, and a check asked for all the
// same ends at once with a failed result that says so.
class UpdateChecker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    struct Result
    {
        enum class Kind { newer, upToDate, failed };
        Kind kind = Kind::failed;
        // newer: the version on offer; upToDate: the running version.
        QString version;
        // newer: the download page.
        QUrl url;
        // failed: why, for the user.
        QString reason;
    };

    // The feed of the build or, without one, of `settings`; none when neither names one.
    static std::optional<QUrl> configuredFeed(const UserDefaults& settings);
    // https anywhere, http only to a loopback address.
    static bool isAcceptableUrl(const QUrl& url) { return isHttpsOrLoopbackHttp(url); }
    // The largest feed read.
    static constexpr qint64 maxFeedSize = 64 * 1024;
    // A check that has not ended by then fails, however slowly the feed still arrives.
    static constexpr std::chrono::milliseconds defaultDeadline{30000};
    // Why a check without a feed cannot be made, for the user.
    static QString noFeedText();

    explicit UpdateChecker(std::optional<QUrl> feed, QString currentVersion = QStringLiteral(QUORVELIN_VERSION),
                           QObject* parent = nullptr);
    static UpdateChecker& shared();

    [[nodiscard]] std::optional<QUrl> feed() const { return m_feed; }
    [[nodiscard]] QString currentVersion() const { return m_currentVersion; }
    // False without a feed and while a check runs. Changes on the main thread only.
    [[nodiscard]] bool canCheckForUpdates() const { return m_feed.has_value() && !m_reply; }
    // The time a check may take in all (defaultDeadline unless set).
    void setDeadline(std::chrono::milliseconds deadline) { m_deadline.setInterval(deadline); }

public Q_SLOTS:
    // Starts a check and returns; checked() tells the result. Ignored while a check runs; without
    // a feed it fails at once with noFeedText().
    void checkForUpdates();

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
    void checked(const UpdateChecker::Result& result);

private:
    void finish(const Result& result);
    [[nodiscard]] Result evaluate(const QByteArray& body) const;

    std::optional<QUrl> m_feed;
    QString m_currentVersion;
    std::unique_ptr<Http::Client> m_http;
    std::unique_ptr<Http::Reply> m_reply;
    QByteArray m_body;
    QTimer m_deadline;
};

Q_DECLARE_METATYPE(UpdateChecker::Result)
