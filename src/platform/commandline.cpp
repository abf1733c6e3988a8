/*
 * Turns the arguments of one start into a CommandLine and checks what a start hands over. parse()
 * walks the arguments once: it sets the help and version flags, at most one action, either a text
 * or a request to read standard input, and the files, and keeps only the first error while it goes
 * on. Options the GUI toolkit takes are recognised by name and skipped with their values.
 * readStandardInput() later replaces the standard-input request with the text itself. capText()
 * and openedFileProblem() apply the length and size caps.
 */
#include "platform/commandline.h"

#include "store/namedactions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>

namespace {

// Options of the GUI toolkit, which it removes from the arguments when the application object is
// made; they may appear before that and are no business of ours.
bool isToolkitOptionWithValue(QStringView option)
{
    // Options that take a value, either as "-name value" or "-name=value"; the skipped value is
    // never mistaken for a file.
    static const QStringList options = {QStringLiteral("platform"),      QStringLiteral("platformpluginpath"),
                                        QStringLiteral("platformtheme"), QStringLiteral("plugin"),
                                        QStringLiteral("display"),       QStringLiteral("qwindowgeometry"),
                                        QStringLiteral("geometry"),      QStringLiteral("qwindowtitle"),
                                        QStringLiteral("title"),         QStringLiteral("qwindowicon"),
                                        QStringLiteral("icon"),          QStringLiteral("style"),
                                        QStringLiteral("stylesheet"),    QStringLiteral("session")};
    return options.contains(option);
}

// Toolkit options that take no value, so the next argument is kept.
bool isToolkitFlag(QStringView option)
{
    static const QStringList flags = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                      QStringLiteral("nograb"), QStringLiteral("dograb"), QStringLiteral("sync")};
    return flags.contains(option);
}

// "-platform" or "--platform" -> "platform"; anything else -> empty.
QStringView toolkitOptionName(const QString& argument)
{
    // "--display=:1" gives "display", "-reverse" gives "reverse", and "notes.txt" gives an empty
    // view, which matches neither list.
    QStringView name(argument);
    if (name.startsWith(QLatin1String("--")))
        name = name.mid(2);
    else if (name.startsWith(QLatin1Char('-')))
        name = name.mid(1);
    else
        return {};
    if (const qsizetype equals = name.indexOf(QLatin1Char('=')); equals >= 0)
        name = name.left(equals);
    return name;
}

} // namespace

QStringList CommandLine::actionNames()
{
    return namedActionNames();
}

std::optional<QString> CommandLine::normalizedActionName(const QString& name)
{
    // Known names must match exactly, case included; anything else is tried as a UUID, so
    // surrounding spaces, braces and lower case are accepted and the result is always upper case
    // without braces.
    if (actionNames().contains(name))
        return name;
    const QUuid uuid(name.trimmed());
    if (uuid.isNull())
        return std::nullopt;
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

CommandLine CommandLine::parse(int argc, char* argv[])
{
    QStringList arguments;
    // Index 0 is the program name; each argument is decoded with the local 8-bit encoding.
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return parse(arguments);
}

CommandLine CommandLine::parse(const QStringList& arguments)
{
    CommandLine line;
    // Only the first error is kept, but parsing continues, so a later --help or --version is still
    // seen.
    const auto fail = [&line](const QString& text) {
        if (!line.error)
            line.error = text;
    };

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        const bool hasNext = i + 1 < arguments.size();

        // Everything after "--" is a file, even text that starts with a dash.
        if (argument == QLatin1String("--")) {
            line.files.append(arguments.mid(i + 1));
            break;
        }
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            line.help = true;
            continue;
        }
        if (argument == QLatin1String("--version") || argument == QLatin1String("-v")) {
            line.version = true;
            continue;
        }
        // The name is consumed before the duplicate check, so a second action's value never
        // becomes a file.
        if (argument == QLatin1String("--action") || argument.startsWith(QLatin1String("--action="))) {
            QString name;
            if (argument.contains(QLatin1Char('='))) {
                name = argument.mid(argument.indexOf(QLatin1Char('=')) + 1);
            } else if (hasNext) {
                name = arguments.at(++i);
            } else {
                fail(QStringLiteral("--action needs the name of an action"));
                continue;
            }
            if (line.action) {
                fail(QStringLiteral("Only one --action can be given"));
                continue;
            }
            const std::optional<QString> normalized = normalizedActionName(name);
            if (!normalized) {
                fail(QStringLiteral("Unknown action \"%1\"; known actions: %2, or a command's identifier")
                         .arg(name, actionNames().join(QStringLiteral(", "))));
                continue;
            }
            line.action = normalized;
            continue;
        }
        // "--send-text=" sets an empty text; a following argument is taken only if it does not
        // start with "--" and is not "-". So "--send-text -x" sends "-x", while "--send-text
        // --action quickCommand", a trailing "--send-text" or "--send-text -" reads standard
        // input, and the "-" is consumed.
        if (argument == QLatin1String("--send-text") || argument.startsWith(QLatin1String("--send-text="))) {
            if (line.sendText || line.sendTextFromStandardInput) {
                fail(QStringLiteral("Only one --send-text can be given"));
                continue;
            }
            if (argument.contains(QLatin1Char('='))) {
                line.sendText = argument.mid(argument.indexOf(QLatin1Char('=')) + 1);
            } else if (hasNext && !arguments.at(i + 1).startsWith(QLatin1String("--")) &&
                       arguments.at(i + 1) != QLatin1String("-")) {
                line.sendText = arguments.at(++i);
            } else {
                if (hasNext && arguments.at(i + 1) == QLatin1String("-"))
                    ++i;
                line.sendTextFromStandardInput = true;
            }
            continue;
        }
        // A lone "-" is not an option and ends up in files.
        if (argument.startsWith(QLatin1Char('-')) && argument != QLatin1String("-")) {
            const QStringView name = toolkitOptionName(argument);
            if (isToolkitFlag(name))
                continue;
            if (isToolkitOptionWithValue(name)) {
                // "-platform xcb" skips both arguments; "-platform=xcb" skips only itself.
                if (!argument.contains(QLatin1Char('=')) && hasNext)
                    ++i;
                continue;
            }
            fail(QStringLiteral("Unknown option %1").arg(argument));
            continue;
        }
        // Kept as given; absoluteFiles() resolves it later.
        line.files.append(argument);
    }
    return line;
}

bool CommandLine::isReopen() const
{
    // A failed parse does not count as a reopen, since error is checked too.
    return !error && !help && !version && !action && !sendText && !sendTextFromStandardInput && files.isEmpty();
}

QStringList CommandLine::absoluteFiles(const QString& workingDirectory) const
{
    // An empty directory means the current one. With base /home/u, "../a.txt" becomes /home/a.txt.
    const QDir base(workingDirectory.isEmpty() ? QDir::currentPath() : workingDirectory);
    QStringList paths;
    paths.reserve(files.size());
    for (const QString& file : files)
        paths.append(QDir::cleanPath(base.absoluteFilePath(file)));
    return paths;
}

void CommandLine::readStandardInput(QIODevice* device)
{
    // Opened on stdin only when no device is passed; it must outlive the reading loop.
    QFile standardInput;
    if (!device) {
        if (!standardInput.open(stdin, QIODevice::ReadOnly))
            return;
        device = &standardInput;
    }
    // Three bytes of UTF-8 per UTF-16 unit at most: once this many bytes arrived, the text is
    // longer than the cap whatever it holds.
    const qint64 maxBytes = qint64(maxTextLength) * 3 + 4;
    QByteArray bytes;
    while (bytes.size() < maxBytes) {
        // Each read asks for at most 1 MiB and never more than what is left below maxBytes.
        const QByteArray block = device->read(qMin<qint64>(maxBytes - bytes.size(), 1 << 20));
        if (block.isEmpty()) {
            // A file or pipe read blocks until data or the end, so an empty block is the end;
            // other devices say whether more is coming.
            if (device->waitForReadyRead(-1))
                continue;
            break;
        }
        bytes += block;
    }
    // A NUL byte is never part of another character in UTF-8.
    const qsizetype before = bytes.size();
    // Removed before decoding, so the text after a NUL is kept instead of being lost on the way.
    bytes.removeIf([](char c) { return c == '\0'; });
    droppedNulCharacters = before - bytes.size();
    QString text = QString::fromUtf8(bytes);
    // One unit over the cap is enough for the receiver to notice the cut.
    if (text.size() > maxTextLength + 1)
        text.truncate(maxTextLength + 1);
    sendText = text;
    // The request is cleared so the line now reads as if the text had been given as an argument.
    sendTextFromStandardInput = false;
}

QString CommandLine::helpText()
{
    return QStringLiteral("Usage: quorvelin [--action NAME] [--send-text [TEXT]] [FILE...]\n"
                          "\n"
                          "Runs language-model commands on the text selected in any application. When Quorvelin is\n"
                          "already running, a new start hands its arguments to it and exits; a start without\n"
                          "arguments shows the web-mode panel.\n"
                          "\n"
                          "  --action NAME       start an action: selectToAI, quickCommand, takeScreenshot,\n"
                          "                      selectToCopy, webMode, standaloneWindow, settings, showQuickCommand,\n"
                          "                      screenshotAsContext, or a command's identifier (bind these in the\n"
                          "                      desktop's keyboard settings)\n"
                          "  --send-text [TEXT]  open the quick-command panel with TEXT as its context (standard\n"
                          "                      input when TEXT is absent)\n"
                          "  FILE...             open a text file (.txt, .md) or an image (.png, .jpg) as context\n"
                          "  -h, --help          show this help and exit\n"
                          "  -v, --version       show the version and exit\n");
}

QString CommandLine::versionText()
{
    return QStringLiteral("Quorvelin %1\n").arg(QStringLiteral(QUORVELIN_VERSION));
}

CappedText capText(const QString& text)
{
    // Texts at or under the cap are returned unchanged and not marked as cut.
    if (text.size() <= CommandLine::maxTextLength)
        return {text, false};
    qsizetype length = CommandLine::maxTextLength;
    // If the last kept unit is the first half of a surrogate pair, it is dropped too, so the cut
    // keeps maxTextLength − 1 units and never leaves half a character.
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return {text.left(length), true};
}

std::optional<QString> openedFileProblem(const QString& absolutePath)
{
    const QFileInfo info(absolutePath);
    // Checks run in this order and the first failure is the reason given: absolute, existing,
    // regular file, size, readable.
    if (!info.isAbsolute())
        return QStringLiteral("is not an absolute path");
    if (!info.exists())
        return QStringLiteral("does not exist");
    // isFile() is true for regular files (and links to them) only: not for folders, devices,
    // sockets or pipes, whose reading could block or never end.
    if (!info.isFile())
        return QStringLiteral("is not a regular file");
    // The message shows the cap in whole megabytes: 32 × 1024 × 1024 / (1024 × 1024) = 32.
    if (info.size() > CommandLine::maxFileSize)
        return QStringLiteral("is larger than %1 MB").arg(CommandLine::maxFileSize / (1024 * 1024));
    if (!info.isReadable())
        return QStringLiteral("cannot be read");
    return std::nullopt;
}
