#pragma once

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

protected:
    ClipboardAccess() = default;
    ClipboardAccess(const ClipboardAccess&) = default;
    ClipboardAccess& operator=(const ClipboardAccess&) = default;
};
