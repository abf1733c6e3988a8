#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QIODevice;

// What a start of the program was asked to do. Parsed from the raw arguments before the
// application object exists, so that --help and --version answer without a display or a session
// bus. A start with nothing to do (no argument) is a reopen of the running instance.
//
//   quorvelin [--action NAME] [--send-text [TEXT]] [FILE...]
//   quorvelin --help | --version
class CommandLine
{
public:
    // Text longer than this (in UTF-16 code units, about 4 MB of text) is cut; whoever receives
    // it is told.
    static constexpr qsizetype maxTextLength = 4 * 1024 * 1024;
    // Opened files larger than this are not read.
    static constexpr qint64 maxFileSize = 32 * 1024 * 1024;

    // The names --action takes besides a command's identifier: the five global shortcut names,
    // the desktop's settings action, a new standalone window, and the launcher's "Quick command"
    // and "Use screenshot as context" (which open, where the shortcuts toggle and hide first).
    static QStringList actionNames();
    // The name as the running instance knows it: one of actionNames(), or a command's identifier
    // as upper-case UUID text (also given in lower case or with braces). None when it is neither.
    static std::optional<QString> normalizedActionName(const QString& name);

    // Parses the arguments that follow the program name. Options the GUI toolkit takes for
    // itself ("-platform xcb", "-display :1", ...) are skipped.
    static CommandLine parse(const QStringList& arguments);
    static CommandLine parse(int argc, char* argv[]);

    // A text that cannot be parsed, for the user: "Unknown option --foo".
    std::optional<QString> error;
    bool help = false;
    bool version = false;
    std::optional<QString> action;
    // Text to hand over; with sendTextFromStandardInput the text is read from standard input
    // (readStandardInput) before forwarding.
    std::optional<QString> sendText;
    bool sendTextFromStandardInput = false;
    // How many NUL characters readStandardInput() left out: no D-Bus string can carry one, and
    // the text after it would be lost on the way.
    qsizetype droppedNulCharacters = 0;
    // As given on the command line (relative to the working directory of this start).
    QStringList files;

    // Nothing asked: a reopen.
    [[nodiscard]] bool isReopen() const;
    // The files as absolute, clean paths, resolved against the given directory (the current one by
    // default).
    [[nodiscard]] QStringList absoluteFiles(const QString& workingDirectory = QString()) const;
    // Fills sendText from the device (standard input by default), reading at most a little more
    // than maxTextLength, so that a cut is noticed where the text arrives. Invalid UTF-8 becomes
    // replacement characters; NUL characters are left out and counted in droppedNulCharacters.
    void readStandardInput(QIODevice* device = nullptr);

    static QString helpText();
    static QString versionText();
};

// Text cut to CommandLine::maxTextLength without splitting a surrogate pair.
struct CappedText
{
    QString text;
    bool wasCut = false;
};
[[nodiscard]] CappedText capText(const QString& text);

// Why an opened file is not read, or none when it may be: it must be an existing regular file
// (a link to one counts) of at most CommandLine::maxFileSize bytes.
[[nodiscard]] std::optional<QString> openedFileProblem(const QString& absolutePath);
