#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// Programs nobody here wrote, as the front application of the inline insertion tests and bench.
// Each starts on the test's X server, takes the keyboard focus and tells what its document holds.

// Debian's Chromium in a window of its own (not headless: the keys and the clipboard go through
// its browser process as a user's do), showing one field of a page of the test's own, served from
// a file, all of its text selected. The page writes its state into its title, which is how the
// test reads it: the field's text, the keys the field got and how many paste events it saw.
class ChromiumPage
{
public:
    enum class Field {
        textareaWithPasteHandler, // a textarea whose paste handler reads the clipboard (getData)
        contentEditable,          // a contenteditable element, no handler
    };

    [[nodiscard]] static bool installed();

    // Its profile goes into a folder of its own below `profileParent`.
    ChromiumPage(Field field, const QString& text, const QString& profileParent);
    ~ChromiumPage();
    ChromiumPage(const ChromiumPage&) = delete;
    ChromiumPage& operator=(const ChromiumPage&) = delete;

    // Shown, focused, the field's text selected (waits for it the first time).
    bool prepare();
    [[nodiscard]] std::optional<QString> text() const;
    // The keys the field got, as "Ctrl+v", "ArrowRight"... (modifier keys alone are left out).
    [[nodiscard]] QStringList keys() const;
    [[nodiscard]] int pasteEvents() const;
    // When the field's text last changed (its last few changes), by the page's clock: milliseconds
    // since 1970, as QDateTime::currentMSecsSinceEpoch() on this machine.
    [[nodiscard]] QList<qint64> changeTimes() const;
    // The window's title as it is, to show a state that cannot be read.
    [[nodiscard]] QString title() const;
    // How many characters of the field are selected.
    [[nodiscard]] int selectedLength() const;

private:
    [[nodiscard]] std::optional<QJsonObject> state() const;

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_windowId;
};

// A terminal emulator (xterm or lxterminal) showing "alpha beta" on its first line, then handing
// everything typed or pasted into it to a file, byte for byte: the terminal is raw, so a stray
// control key shows as its control character (Ctrl+V as \x16) and nothing becomes a signal.
class RawTerminal
{
public:
    enum class Program { xterm, lxterminal };

    [[nodiscard]] static bool installed(Program program);

    // Its files go into `directory`, which must outlive it.
    RawTerminal(Program program, const QString& directory);
    ~RawTerminal();
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    [[nodiscard]] bool isReady() const { return !m_windowId.isEmpty(); }
    // Focused, "alpha beta" selected with the pointer (a triple click on the first line).
    bool prepare();
    // What the terminal wrote to the program in it so far.
    [[nodiscard]] QByteArray received() const;

private:
    QProcess m_process;
    QString m_output;
    QString m_windowId;
};

// A desktop editor (gnome-text-editor, FeatherPad, LibreOffice Writer) on a file of the test's
// own. Its text is read back as a user copies it: Ctrl+A, Ctrl+C, and the clipboard read.
class DesktopEditor
{
public:
    enum class Program { gnomeTextEditor, featherPad, writer };

    [[nodiscard]] static bool installed(Program program);

    // `paragraphs`: the document's lines; the first is selected by prepare().
    DesktopEditor(Program program, const QStringList& paragraphs);
    ~DesktopEditor();
    DesktopEditor(const DesktopEditor&) = delete;
    DesktopEditor& operator=(const DesktopEditor&) = delete;

    [[nodiscard]] bool isReady() const { return !m_windowId.isEmpty(); }
    // Focused, the first line selected.
    bool prepare();
    // Its whole text (lines joined by \n, no line end after the last); this takes the clipboard.
    std::optional<QString> copiedText();

private:
    QTemporaryDir m_dir;
    QString m_firstLine;
    qint64 m_officeProcess = 0;
    QProcess m_process;
    QString m_windowId;
};
