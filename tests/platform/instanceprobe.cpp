// A stand-in for the program's start, as main() does it: it answers --help and --version, claims
// the session-bus name or forwards to the instance that owns it, and prints what the service
// hands to the shell, one line per signal, for tst_applicationservice to read.
#include "platform/applicationservice.h"
#include "platform/commandline.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QThread>

int main(int argc, char* argv[])
{
    QTextStream out(stdout);
    const CommandLine line = CommandLine::parse(argc, argv);
    if (line.help) {
        out << CommandLine::helpText();
        return 0;
    }
    if (line.version) {
        out << CommandLine::versionText();
        return 0;
    }
    if (line.error) {
        QTextStream(stderr) << "quorvelin: " << *line.error << Qt::endl;
        return 2;
    }

    QCoreApplication app(argc, argv);
    if (!ApplicationService::claim())
        return ApplicationService::forward(line);
    out << "claimed" << Qt::endl;
    // Lets a test start a second instance while this one owns the name but has no object yet.
    if (const int delay = qEnvironmentVariableIntValue("PROBE_REGISTER_DELAY_MS"); delay > 0)
        QThread::msleep(static_cast<unsigned long>(delay));

    ApplicationService service;
    QObject::connect(&service, &ApplicationService::reopenRequested, [&out] { out << "reopen" << Qt::endl; });
    QObject::connect(&service, &ApplicationService::activationTokenReceived, [&out](const ActivationToken& token) {
        const auto shown = [](const QString& part) { return part.isEmpty() ? QStringLiteral("-") : part; };
        out << "activation " << shown(token.xdgActivationToken) << " " << shown(token.startupId) << Qt::endl;
    });
    QObject::connect(&service, &ApplicationService::actionRequested,
                     [&out](const QString& name) { out << "action " << name << Qt::endl; });
    QObject::connect(&service, &ApplicationService::textReceived, [&out](const QString& text, bool wasCut) {
        out << "text " << text.size() << (wasCut ? " cut " : " whole ") << text.left(40) << Qt::endl;
    });
    QObject::connect(&service, &ApplicationService::filesOpened,
                     [&out](const QStringList& paths) { out << "files " << paths.join(QLatin1Char('|')) << Qt::endl; });
    out << (service.isRegistered() ? "ready" : "unregistered") << Qt::endl;
    service.handle(line);
    return QCoreApplication::exec();
}
