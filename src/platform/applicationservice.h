#pragma once

#include "platform/windowactivation.h"

#include <QDBusContext>
#include <QLatin1StringView>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class CommandLine;

// The running Quorvelin on the session bus (interface com.morvendal.quorvelin.Application, see
// resources/dbus). Owning its name is what makes this process the one running instance; a second
// start hands its arguments over with forward() and exits.
//
// In main(), before the store opens:
//   CommandLine line = CommandLine::parse(argc, argv);   // --help, --version, errors: answer, exit
//   QApplication app(argc, argv);
//   if (!ApplicationService::claim()) return ApplicationService::forward(line);
//   ApplicationService service;                          // as early as possible: calls wait for it
//   ... build the shell, connect the signals ...
//   service.handle(line);                                // this start's own arguments
//
// The D-Bus methods are the public slots; each emits one signal to the shell (on the main thread)
// and returns at once.
class ApplicationService : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    static constexpr QLatin1StringView serviceName{"com.morvendal.quorvelin"};
    static constexpr QLatin1StringView objectPath{"/com/morvendal/quorvelin"};
    static constexpr QLatin1StringView interfaceName{"com.morvendal.quorvelin.Application"};
    static constexpr QLatin1StringView unknownActionError{"com.morvendal.quorvelin.Error.UnknownAction"};
    static constexpr QLatin1StringView noReadableFileError{"com.morvendal.quorvelin.Error.NoReadableFile"};

    // Takes the bus name. False when another process owns it (this start must forward and exit).
    // Without a session bus, or when the bus refuses for another reason, there is no way to find
    // a running instance: this start goes on alone and true is returned. Needs the application
    // object.
    static bool claim();
    // A second start: hands the command line to the running instance (reading standard input
    // first when --send-text has no text), with the action the activation token this start was
    // given, and returns the exit status: 0 once everything was
    // delivered, 1 when something was not (said on standard error). Files that are not regular
    // files or are too large are named on standard error and left out. Waits up to a few seconds
    // for an instance that is still starting.
    static int forward(const CommandLine& line);

    // Registers the object on the session bus; the signals fire from then on.
    explicit ApplicationService(QObject* parent = nullptr);
    ~ApplicationService() override;
    ApplicationService(const ApplicationService&) = delete;
    ApplicationService& operator=(const ApplicationService&) = delete;

    [[nodiscard]] bool isRegistered() const { return m_registered; }
    // Acts on the first start's own arguments as on a second start's: an action, a text, files.
    // A first start without arguments is no reopen and does nothing here.
    void handle(const CommandLine& line);

public Q_SLOTS:
    // The D-Bus methods. Also callable directly (the shell's own entries do).
    void Activate();
    void Action(const QString& name);
    void ActionWithPlatformData(const QString& name, const QVariantMap& platformData);
    void SendTextToAI(const QString& text);
    void OpenFiles(const QStringList& paths);

Q_SIGNALS:
    // A start without arguments while this instance runs.
    void reopenRequested();
    // One of CommandLine::actionNames(), or a command's identifier as upper-case UUID text.
    void actionRequested(const QString& name);
    // Just before actionRequested, when the start that asked for the action was handed the right
    // to bring a window to the front (never empty).
    void activationTokenReceived(const ActivationToken& token);
    // Never empty; at most CommandLine::maxTextLength long. wasCut: the text was longer and its
    // end was dropped, which the user should be told.
    void textReceived(const QString& text, bool wasCut);
    // Absolute paths of existing regular files within the size cap, in the order given; never
    // empty.
    void filesOpened(const QStringList& absolutePaths);

private:
    void fail(QLatin1StringView error, const QString& message);

    bool m_registered = false;
};
