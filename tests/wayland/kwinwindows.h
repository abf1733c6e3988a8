#pragma once

// KWin's own view of its windows, for tests inside scripts/wayland-test-session.sh: a Wayland client
// sees nothing of other programs' windows (nor whether its own is minimised), but KWin's scripting
// does. Each call loads a small KWin script over D-Bus, runs it and unloads it; the script answers
// through callDBus to an object of this connection, and the call waits for that answer (bounded by
// hangMs). KWin 5.27's script API (workspace.clientList(), workspace.activeClient).
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QScopeGuard>
#include <QString>
#include <QTemporaryFile>
#include <QtTest>

#include <algorithm>
#include <optional>

struct KWinWindow
{
    QString caption;
    QString resourceClass;
    qint64 pid = 0;
    bool minimized = false;
    bool active = false;
};

namespace kwinwindows_detail {

inline const QString answerPath = QStringLiteral("/QuorvelinTest/KWinWindows");
inline const QString answerInterface = QStringLiteral("org.quorvelin.test.KWinWindows");

// Takes the script's answer (one JSON text) on the test's own bus connection.
class AnswerObject final : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"%1\"><method name=\"answer\"><arg type=\"s\" direction=\"in\"/>"
                              "</method></interface>")
            .arg(answerInterface);
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != answerInterface || message.member() != QLatin1String("answer") ||
            message.arguments().size() != 1)
            return false;
        const QJsonObject answer =
            QJsonDocument::fromJson(message.arguments().constFirst().toString().toUtf8()).object();
        answers.append(answer);
        connection.send(message.createReply());
        return true;
    }

    QList<QJsonObject> answers;
};

// What a script found, and whether it found a window to act on.
struct ScriptAnswer
{
    QList<KWinWindow> windows;
    int matched = 0;
};

inline QList<KWinWindow> windowsOf(const QJsonArray& list)
{
    QList<KWinWindow> windows;
    for (const QJsonValue& value : list) {
        const QJsonObject object = value.toObject();
        windows.append(
            {object.value(QLatin1String("caption")).toString(), object.value(QLatin1String("resourceClass")).toString(),
             qint64(object.value(QLatin1String("pid")).toDouble()), object.value(QLatin1String("minimized")).toBool(),
             object.value(QLatin1String("active")).toBool()});
    }
    return windows;
}

// Runs the script with `action` ("" to only list, "minimize", "activate", "close") on the windows
// of `pid` whose caption contains `caption` (any caption when empty). None when KWin did not answer.
inline std::optional<ScriptAnswer> runScript(const QString& action, qint64 pid = 0, const QString& caption = {})
{
    static int serial = 0;
    const int tag = ++serial;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    AnswerObject receiver;
    if (!bus.registerVirtualObject(answerPath, &receiver))
        return std::nullopt;
    const auto unregister = qScopeGuard([&bus] { bus.unregisterObject(answerPath); });

    const QJsonObject query{{QLatin1String("tag"), tag},
                            {QLatin1String("action"), action},
                            {QLatin1String("pid"), double(pid)},
                            {QLatin1String("caption"), caption},
                            {QLatin1String("service"), bus.baseService()},
                            {QLatin1String("path"), answerPath},
                            {QLatin1String("interface"), answerInterface}};
    // Acting on a window the script also lists it afterwards, so the answer shows what KWin made
    // of the action (a close only starts: the window goes once its program lets it).
    const QString script = QStringLiteral(R"JS((function () {
var query = %1;
var matches = function (c) {
    return query.action !== "" && c.pid === query.pid
        && (query.caption === "" || String(c.caption).indexOf(query.caption) >= 0);
};
var matched = 0;
var clients = workspace.clientList();
for (var i = 0; i < clients.length; ++i) {
    var c = clients[i];
    if (!matches(c))
        continue;
    if (query.action === "minimize") {
        c.minimized = true;
    } else if (query.action === "activate") {
        if (matched > 0)
            continue;
        c.minimized = true;
        workspace.activeClient = c;
    } else if (query.action === "close") {
        c.closeWindow();
    }
    ++matched;
}
var windows = [];
clients = workspace.clientList();
for (var j = 0; j < clients.length; ++j) {
    var w = clients[j];
    windows.push({caption: String(w.caption), resourceClass: String(w.resourceClass), pid: w.pid,
                  minimized: !!w.minimized, active: !!w.active});
}
callDBus(query.service, query.path, query.interface, "answer",
         JSON.stringify({tag: query.tag, matched: matched, windows: windows}));
})();
)JS")
                               .arg(QString::fromUtf8(QJsonDocument(query).toJson(QJsonDocument::Compact)));
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/quorvelin-kwin-XXXXXX.js"));
    if (!file.open() || file.write(script.toUtf8()) < 0 || !file.flush())
        return std::nullopt;

    const QString plugin = QStringLiteral("quorvelin-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(tag);
    const QString kwin = QStringLiteral("org.kde.KWin");
    QDBusMessage load = QDBusMessage::createMethodCall(
        kwin, QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("loadScript"));
    load << file.fileName() << plugin;
    const QDBusMessage loaded = bus.call(load, QDBus::Block, hangMs);
    if (loaded.type() != QDBusMessage::ReplyMessage || loaded.arguments().isEmpty())
        return std::nullopt;
    const int id = loaded.arguments().constFirst().toInt();
    const auto unload = qScopeGuard([&] {
        QDBusMessage unloadScript =
            QDBusMessage::createMethodCall(kwin, QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
                                           QStringLiteral("unloadScript"));
        unloadScript << plugin;
        bus.call(unloadScript, QDBus::Block, hangMs);
    });
    if (id < 0)
        return std::nullopt;
    // KWin 5.27 puts a script at /<id>; later versions at /Scripting/Script<id>.
    bool ran = false;
    for (const QString& path : {QStringLiteral("/%1").arg(id), QStringLiteral("/Scripting/Script%1").arg(id)}) {
        const QDBusMessage run = bus.call(
            QDBusMessage::createMethodCall(kwin, path, QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run")),
            QDBus::Block, hangMs);
        if (run.type() == QDBusMessage::ReplyMessage) {
            ran = true;
            break;
        }
    }
    if (!ran)
        return std::nullopt;
    const auto answered = [&receiver, tag] {
        return std::any_of(receiver.answers.cbegin(), receiver.answers.cend(), [tag](const QJsonObject& answer) {
            return answer.value(QLatin1String("tag")).toInt() == tag;
        });
    };
    if (!QTest::qWaitFor(answered, hangMs))
        return std::nullopt;
    for (const QJsonObject& answer : std::as_const(receiver.answers)) {
        if (answer.value(QLatin1String("tag")).toInt() == tag)
            return ScriptAnswer{windowsOf(answer.value(QLatin1String("windows")).toArray()),
                                answer.value(QLatin1String("matched")).toInt()};
    }
    return std::nullopt;
}

inline bool act(const QString& action, qint64 pid, const QString& caption)
{
    const std::optional<ScriptAnswer> answer = runScript(action, pid, caption);
    return answer && answer->matched > 0;
}

} // namespace kwinwindows_detail

// KWin's list of its windows (those of every program), or none when KWin did not answer.
inline std::optional<QList<KWinWindow>> kwinWindows()
{
    const std::optional<kwinwindows_detail::ScriptAnswer> answer = kwinwindows_detail::runScript(QString());
    if (!answer)
        return std::nullopt;
    return answer->windows;
}

// The windows of `pid` whose caption contains `caption` (any caption when empty), as KWin sees them;
// none when KWin did not answer.
inline std::optional<QList<KWinWindow>> kwinWindowsOf(qint64 pid, const QString& caption = {})
{
    std::optional<QList<KWinWindow>> windows = kwinWindows();
    if (windows) {
        windows->removeIf([&](const KWinWindow& window) {
            return window.pid != pid || (!caption.isEmpty() && !window.caption.contains(caption));
        });
    }
    return windows;
}

// Each acts on the windows of `pid` whose caption contains `caption` (any caption when empty), as
// KWin itself does, and tells whether KWin answered having found one.
// KWin's own minimise, as the window's title-bar button or the taskbar would.
inline bool kwinMinimize(qint64 pid, const QString& caption)
{
    return kwinwindows_detail::act(QStringLiteral("minimize"), pid, caption);
}

// Makes the first such window the active one (out of the minimised state first), as a click on it
// would.
inline bool kwinActivate(qint64 pid, const QString& caption)
{
    return kwinwindows_detail::act(QStringLiteral("activate"), pid, caption);
}

// Asks the windows to close, as their title bar's close button would: the program decides.
inline bool kwinClose(qint64 pid, const QString& caption)
{
    return kwinwindows_detail::act(QStringLiteral("close"), pid, caption);
}
