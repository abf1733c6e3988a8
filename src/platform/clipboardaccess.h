#pragma once

#include <QFuture>
#include <QString>

#include <optional>

// The text on the clipboard, as the panels and the shell read and write it. Pasteboard is the
// desktop's; tests hand in a stand-in that keeps its content to itself.
class ClipboardAccess
{
public:
    virtual ~ClipboardAccess() = default;

    // Its plain text as it is (an empty text included), else its rich text made plain, else none.
    [[nodiscard]] virtual std::optional<QString> readText() const = 0;
    // Replaces the content with one plain text.
    virtual void writeText(const QString& text) = 0;
    // The same, and whether the desktop made it the clipboard's content: a Wayland compositor
    // ignores the clipboard of a program that has not the keyboard focus, without a word to it. The
    // answer comes once the desktop shows the copy, or is false after a few seconds; here at once.
    virtual QFuture<bool> writeTextConfirmed(const QString& text)
    {
        writeText(text);
        return QtFuture::makeReadyFuture(true);
    }

protected:
    ClipboardAccess() = default;
    ClipboardAccess(const ClipboardAccess&) = default;
    ClipboardAccess& operator=(const ClipboardAccess&) = default;
};
