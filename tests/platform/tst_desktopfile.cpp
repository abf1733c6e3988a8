/*
 * Checks the launcher entry and the D-Bus interface description in the source tree against the
 * program's own command line and named actions. initTestCase parses the entry once into groups of
 * key-value maps, and the two entry tests read that result from m_file, so it must run first. Its
 * check for a "Desktop Entry" group guards them both. Each menu action's Exec line is split and
 * fed through CommandLine::parse, and the D-Bus comment's list of names is compared with
 * namedActionNames(), so renaming an action in one place fails here. The validity test runs
 * desktop-file-validate when it is installed and skips otherwise.
 */
#include "platform/commandline.h"
#include "store/namedactions.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The launcher entry as groups of keys, in the order of the file.
struct DesktopFile
{
    // Group names in the order their headers appear; a repeated header is appended again.
    QStringList groups;
    // Keys by group; a key above every header lands under the empty group name. QMap::insert
    // overwrites, so a repeated key keeps its last value.
    QMap<QString, QMap<QString, QString>> values;
};

// If the file cannot be opened, the result is empty, and initTestCase's check for "Desktop Entry"
// then fails.
DesktopFile readDesktopFile(const QString& path)
{
    DesktopFile file;
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly | QIODevice::Text))
        return file;
    QString group;
    for (const QByteArray& raw : input.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Drops the first and last characters, so "[Desktop Entry]" gives "Desktop Entry".
            group = line.mid(1, line.size() - 2);
            file.groups.append(group);
            continue;
        }
        // Only the first '=' splits, so a value may itself contain '='.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        file.values[group].insert(line.left(equals), line.mid(equals + 1));
    }
    return file;
}

QString sourceFile(const QString& relative)
{
    // An unset variable gives an empty prefix, so the path starts at the root and the open fails.
    return qEnvironmentVariable("QUORVELIN_SOURCE_DIR") + QLatin1Char('/') + relative;
}

} // namespace

class DesktopFileTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void menuActionsRunNamedActions();
    void opensTextAndImageFiles();
    void isValidForTheDesktop();
    void everyNamedActionIsListedWhereNamesAreTold();

private:
    DesktopFile m_file;
};

void DesktopFileTest::initTestCase()
{
    m_file = readDesktopFile(sourceFile(QStringLiteral("resources/desktop/com.morvendal.quorvelin.desktop")));
    QVERIFY(m_file.groups.contains(QStringLiteral("Desktop Entry")));
}

void DesktopFileTest::menuActionsRunNamedActions()
{
    // The launcher's menu holds the program's main actions, in this order, each a second start
    // that hands an action name to the running program.
    const QList<std::pair<QString, QString>> expected = {
        {QStringLiteral("Copy text from screenshot"), QStringLiteral("selectToCopy")},
        {QStringLiteral("Use screenshot as context"), QStringLiteral("screenshotAsContext")},
        {QStringLiteral("Quick command"), QStringLiteral("showQuickCommand")},
        {QStringLiteral("Standalone window"), QStringLiteral("standaloneWindow")},
        {QStringLiteral("Web mode"), QStringLiteral("webMode")}};

    // SkipEmptyParts drops the empty piece after a trailing ';', so "a;b;" gives two ids.
    const QStringList actions = m_file.values.value(QStringLiteral("Desktop Entry"))
                                    .value(QStringLiteral("Actions"))
                                    .split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // Comparing the counts first keeps expected.at(i) in range in the loop.
    QCOMPARE(actions.size(), expected.size());
    for (qsizetype i = 0; i < actions.size(); ++i) {
        // A missing action group gives an empty map, so the Name comparison below fails rather
        // than crashing.
        const QMap<QString, QString> action = m_file.values.value(QStringLiteral("Desktop Action ") + actions.at(i));
        QCOMPARE(action.value(QStringLiteral("Name")), expected.at(i).first);
        // Split on single spaces: the first word must be the program, and the rest goes to the
        // parser exactly as a second start would pass it.
        QStringList exec = action.value(QStringLiteral("Exec")).split(QLatin1Char(' '));
        QCOMPARE(exec.takeFirst(), QStringLiteral("quorvelin"));
        const CommandLine line = CommandLine::parse(exec);
        QVERIFY2(!line.error, qPrintable(line.error.value_or(QString())));
        QCOMPARE(line.action, expected.at(i).second);
        // A menu action carries only its action name, with no files and no text to send.
        QVERIFY(line.files.isEmpty() && !line.sendText);
    }
}

void DesktopFileTest::opensTextAndImageFiles()
{
    const QMap<QString, QString> entry = m_file.values.value(QStringLiteral("Desktop Entry"));
    const QStringList types = entry.value(QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // Each listed type must be present; other types may also appear.
    for (const char* type : {"text/plain", "text/markdown", "image/png", "image/jpeg"})
        QVERIFY2(types.contains(QLatin1String(type)), type);
    // Files come as paths, which a second start hands over.
    QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("quorvelin %F"));
    QCOMPARE(entry.value(QStringLiteral("Icon")), QStringLiteral("com.morvendal.quorvelin"));
    // A second start ends at once: no busy cursor waiting for a window.
    QCOMPARE(entry.value(QStringLiteral("StartupNotify")), QStringLiteral("false"));
}

void DesktopFileTest::isValidForTheDesktop()
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        QSKIP("desktop-file-validate is not installed (Debian package desktop-file-utils)");
    QProcess process;
    // Merged channels, so the validator's warnings on stderr are read together with stdout.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(validator, {sourceFile(QStringLiteral("resources/desktop/com.morvendal.quorvelin.desktop"))});
    QVERIFY(process.waitForFinished(10000));
    QVERIFY2(process.exitCode() == 0, process.readAll().constData());
    QCOMPARE(process.readAll(), QByteArray());
}

void DesktopFileTest::everyNamedActionIsListedWhereNamesAreTold()
{
    // The D-Bus interface's Action method lists the names it takes, and --help the ones
    // "--action" takes: exactly the program's named actions.
    QFile file(sourceFile(QStringLiteral("resources/dbus/com.morvendal.quorvelin.Application.xml")));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString xml = QString::fromUtf8(file.readAll());
    // The lazy group stops at the first "-->", and the pattern requires that comment to sit
    // directly before the Action method, so a comment elsewhere does not match.
    const QRegularExpressionMatch comment =
        QRegularExpression(QStringLiteral("<!--\\s*Starts a named action:(.*?)-->\\s*<method name=\"Action\">"),
                           QRegularExpression::DotMatchesEverythingOption)
            .match(xml);
    QVERIFY(comment.hasMatch());
    // Keeps only the text before "or a command", so that phrase and what follows it are not taken
    // as names.
    const QString listed = comment.captured(1).section(QStringLiteral("or a command"), 0, 0);
    QStringList names;
    // A piece that is only spaces survives SkipEmptyParts: "a, b, " gives "a", " b", " ", and
    // simplified turns " " into "", which is removed next.
    for (const QString& name : listed.split(QLatin1Char(','), Qt::SkipEmptyParts))
        names.append(name.simplified());
    names.removeAll(QString());
    // A list comparison, so order matters as well as content.
    QCOMPARE(names, namedActionNames());

    // A substring check on the help text with its line breaks collapsed.
    const QString help = CommandLine::helpText().simplified();
    for (const QString& name : namedActionNames())
        QVERIFY2(help.contains(name), qPrintable(name));
}

QTEST_GUILESS_MAIN(DesktopFileTest)
#include "tst_desktopfile.moc"
