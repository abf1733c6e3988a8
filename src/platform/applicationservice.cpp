#include "platform/applicationservice.h"

#include "applicationadaptor.h"
#include "platform/commandline.h"
#include "platform/platformlog.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>

#include <climits>
#include <dbus/dbus.h>

namespace {

QTextStream& errorStream()
{
    static QTextStream stream(stderr);
    return stream;
}

// Errors that mean the running instance owns the name but has not registered its object yet.
bool isStillStarting(const QDBusError& error)
{
    switch (error.type()) {
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
    case QDBusError::ServiceUnknown:
        return true;
    default:
        return false;
    }
}

// One blocking call. This runs only in a second start, which has no window to keep responsive and
// nothing else to do until the running instance answered.
// A running instance older than this start may not know the method (one still starting has no
// object yet, which answers otherwise): with `mayBeUnknown` that answer comes back at once.
QDBusMessage callRunningInstance(const QString& method, const QVariantList& arguments, bool mayBeUnknown = false)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage message = QDBusMessage::createMethodCall(
        ApplicationService::serviceName, ApplicationService::objectPath, ApplicationService::interfaceName, method);
    message.setArguments(arguments);
    const QDeadlineTimer deadline(10000);
    for (;;) {
        const QDBusMessage reply = bus.call(message, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ErrorMessage || !isStillStarting(QDBusError(reply)) || deadline.hasExpired())
            return reply;
        if (mayBeUnknown && QDBusError(reply).type() == QDBusError::UnknownMethod)
            return reply;
        QThread::msleep(100);
    }
}

// libdbus stops reading a connection while the messages it has handed out but not yet freed
// exceed a size (63 MB by default), and starts again when one is freed. QtDBus reads on a thread
// of its own, but a call to our object is freed on the main thread, where the restart cannot
// re-enable QtDBus's socket notifier ("Socket notifiers cannot be enabled or disabled from another
// thread"): one call larger than the limit would leave the connection deaf for good. Any local
// program can send one, so the connection never pauses; the text itself is cut at the cap.
void neverPauseReading(QDBusConnection& bus)
{
    if (auto* connection = static_cast<DBusConnection*>(bus.internalPointer()))
        dbus_connection_set_max_received_size(connection, LONG_MAX);
}

// Says on standard error that NUL characters were left out of the piped text. False when nothing
// is left of it to send.
bool reportDroppedNuls(const CommandLine& line)
{
    if (line.droppedNulCharacters == 0)
        return true;
    if (line.sendText && !line.sendText->isEmpty()) {
        errorStream() << "quorvelin: " << line.droppedNulCharacters
                      << (line.droppedNulCharacters == 1 ? " NUL character was" : " NUL characters were")
                      << " left out of the text" << Qt::endl;
        return true;
    }
    errorStream() << "quorvelin: the text held nothing but NUL characters; nothing was sent" << Qt::endl;
    return false;
}

} // namespace

bool ApplicationService::claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        qCWarning(lcCapture) << "No session bus: running without the single-instance service";
        return true;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        qCWarning(lcCapture) << "The session bus refused the service name:" << reply.error().name();
        return true;
    }
    if (reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return true;
    qCDebug(lcCapture) << "Another instance owns the service name";
    return false;
}

int ApplicationService::forward(const CommandLine& given)
{
    CommandLine line = given;
    const bool reopen = line.isReopen();
    int status = 0;
    if (line.sendTextFromStandardInput) {
        line.readStandardInput();
        if (!reportDroppedNuls(line)) {
            line.sendText.reset();
            status = 1;
        }
    }

    if (!QDBusConnection::sessionBus().isConnected()) {
        errorStream() << "quorvelin: the session bus cannot be reached" << Qt::endl;
        return 1;
    }

    const auto report = [&status](const QDBusMessage& reply) {
        if (reply.type() == QDBusMessage::ErrorMessage) {
            errorStream() << "quorvelin: the running Quorvelin did not take the request: " << reply.errorMessage()
                          << Qt::endl;
            status = 1;
        }
    };
    const auto call = [&report](const QString& method, const QVariantList& arguments) {
        report(callRunningInstance(method, arguments));
    };

    if (reopen) {
        call(QStringLiteral("Activate"), {});
        return status;
    }
    if (line.action) {
        const ActivationToken token = ActivationToken::fromEnvironment();
        QDBusMessage reply;
        if (!token.isEmpty()) {
            reply = callRunningInstance(QStringLiteral("ActionWithPlatformData"),
                                        {*line.action, QVariant::fromValue(token.toPlatformData())}, true);
        }
        // An instance that does not know the token (started before an update) still takes the
        // action.
        if (token.isEmpty() ||
            (reply.type() == QDBusMessage::ErrorMessage && QDBusError(reply).type() == QDBusError::UnknownMethod))
            reply = callRunningInstance(QStringLiteral("Action"), {*line.action});
        report(reply);
    }
    if (line.sendText) {
        // One unit more than the running instance keeps, so that it sees the text was cut.
        call(QStringLiteral("SendTextToAI"), {line.sendText->left(CommandLine::maxTextLength + 1)});
    }
    if (!line.files.isEmpty()) {
        QStringList accepted;
        const QStringList absolute = line.absoluteFiles();
        for (qsizetype i = 0; i < absolute.size(); ++i) {
            if (const std::optional<QString> problem = openedFileProblem(absolute.at(i))) {
                errorStream() << "quorvelin: " << line.files.at(i) << " " << *problem << Qt::endl;
                status = 1;
            } else {
                accepted.append(absolute.at(i));
            }
        }
        if (!accepted.isEmpty())
            call(QStringLiteral("OpenFiles"), {accepted});
    }
    return status;
}

ApplicationService::ApplicationService(QObject* parent) : QObject(parent)
{
    new ApplicationAdaptor(this);
    QDBusConnection bus = QDBusConnection::sessionBus();
    m_registered = bus.isConnected() && bus.registerObject(objectPath, this, QDBusConnection::ExportAdaptors);
    if (m_registered)
        neverPauseReading(bus);
    else
        qCWarning(lcCapture) << "The application service could not be registered on the session bus";
}

ApplicationService::~ApplicationService()
{
    if (m_registered)
        QDBusConnection::sessionBus().unregisterObject(objectPath);
}

void ApplicationService::handle(const CommandLine& given)
{
    CommandLine line = given;
    if (line.sendTextFromStandardInput) {
        line.readStandardInput();
        reportDroppedNuls(line);
    }
    if (line.action)
        Action(*line.action);
    if (line.sendText)
        SendTextToAI(*line.sendText);
    if (!line.files.isEmpty())
        OpenFiles(line.absoluteFiles());
}

void ApplicationService::fail(QLatin1StringView error, const QString& message)
{
    qCInfo(lcCapture) << "Request refused:" << error;
    if (calledFromDBus())
        sendErrorReply(error, message);
}

void ApplicationService::Activate()
{
    qCDebug(lcCapture) << "Reopen requested";
    Q_EMIT reopenRequested();
}

void ApplicationService::Action(const QString& name)
{
    const std::optional<QString> normalized = CommandLine::normalizedActionName(name);
    if (!normalized) {
        fail(unknownActionError, QStringLiteral("Unknown action \"%1\"").arg(name.left(100)));
        return;
    }
    qCDebug(lcCapture) << "Action requested:" << *normalized;
    Q_EMIT actionRequested(*normalized);
}

void ApplicationService::ActionWithPlatformData(const QString& name, const QVariantMap& platformData)
{
    // Any program of the user's can call this: only text that can be a real token goes on.
    const ActivationToken token = ActivationToken::fromPlatformData(platformData);
    // A token for an action that does not exist brings nothing forward.
    if (!token.isEmpty() && CommandLine::normalizedActionName(name)) {
        qCDebug(lcCapture) << "Activation token received:"
                           << (token.xdgActivationToken.isEmpty() ? "" : "xdg-activation")
                           << (token.startupId.isEmpty() ? "" : "startup id");
        Q_EMIT activationTokenReceived(token);
    }
    Action(name);
}

void ApplicationService::SendTextToAI(const QString& text)
{
    if (text.isEmpty()) {
        qCDebug(lcCapture) << "Empty text received; ignored";
        return;
    }
    const CappedText capped = capText(text);
    qCDebug(lcCapture) << "Text received:" << text.size() << "characters" << (capped.wasCut ? "(cut)" : "");
    Q_EMIT textReceived(capped.text, capped.wasCut);
}

void ApplicationService::OpenFiles(const QStringList& paths)
{
    QStringList accepted;
    for (const QString& path : paths) {
        const QString clean = QFileInfo(path).isAbsolute() ? QDir::cleanPath(path) : QString();
        const std::optional<QString> problem =
            clean.isEmpty() ? std::optional(QStringLiteral("is not an absolute path")) : openedFileProblem(clean);
        if (problem)
            qCInfo(lcCapture) << "Opened file left out:" << *problem;
        else
            accepted.append(clean);
    }
    qCInfo(lcCapture) << "Files opened:" << accepted.size() << "of" << paths.size();
    if (accepted.isEmpty()) {
        fail(noReadableFileError, QStringLiteral("None of the files is a readable regular file of at most %1 MB")
                                      .arg(CommandLine::maxFileSize / (1024 * 1024)));
        return;
    }
    Q_EMIT filesOpened(accepted);
}
