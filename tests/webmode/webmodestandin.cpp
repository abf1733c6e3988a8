// Another program on the session bus that wants what the tray hands to web mode. It waits for
// "take" on standard input, then takes web mode's bus name and prints "took" (or "refused"), and
// prints "call MEMBER ARGUMENTS" for every message that reaches it. "release" gives the name up
// again ("released").
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QTextStream>

#include <unistd.h>

namespace {

const QString serviceName = QStringLiteral("com.morvendal.quorvelin.WebMode");
const QString objectPath = QStringLiteral("/com/morvendal/quorvelin/WebMode");

class Recorder : public QDBusVirtualObject
{
public:
    explicit Recorder(QTextStream& out) : m_out(out) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        QStringList arguments;
        for (const QVariant& argument : message.arguments())
            arguments.append(argument.toString());
        m_out << "call " << message.member() << ' ' << arguments.join(QLatin1Char('|')) << Qt::endl;
        return true;
    }

private:
    QTextStream& m_out;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Recorder recorder(out);
    if (!bus.isConnected() || !bus.registerVirtualObject(objectPath, &recorder, QDBusConnection::SubPath))
        return 1;

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, got);
        while (pending.contains('\n')) {
            const QByteArray line = pending.left(pending.indexOf('\n'));
            pending.remove(0, line.size() + 1);
            if (line == "take") {
                const auto reply =
                    bus.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                                     QDBusConnectionInterface::DontAllowReplacement);
                out << (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered ? "took"
                                                                                                        : "refused")
                    << Qt::endl;
            } else if (line == "release") {
                bus.interface()->unregisterService(serviceName);
                out << "released" << Qt::endl;
            }
        }
    });
    out << "ready" << Qt::endl;
    return QCoreApplication::exec();
}
