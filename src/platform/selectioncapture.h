#pragma once

#include <QFuture>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>

// Reads the text of an image (trimmed), or none when it holds none or cannot be read.
using TextRecognizer = std::function<QFuture<std::optional<QString>>(const QImage&)>;

// Reading text out of other programs: their selection, or an interactive screenshot and its
// recognised text. The shell drives it; tests hand in a stand-in that answers as told.
class SelectionCapture
{
public:
    struct Screenshot
    {
        QImage image;
        QString text; // empty when no text was recognised
    };

    virtual ~SelectionCapture() = default;

    // The selected text of the front application (untrimmed), or none. shortWait: answer soon
    // after the copy key instead of polling for the copy for up to a second.
    virtual QFuture<std::optional<QString>> selectedText(bool shortWait) = 0;
    // An interactive screenshot and its recognised text; none when cancelled, and none without
    // text when requiresText is set.
    virtual QFuture<std::optional<Screenshot>> takeScreenshot(bool requiresText) = 0;
    // A screenshot's text put on the clipboard. True when there was text to put there.
    virtual QFuture<bool> copyTextFromScreenshot() = 0;

protected:
    SelectionCapture() = default;
    SelectionCapture(const SelectionCapture&) = default;
    SelectionCapture& operator=(const SelectionCapture&) = default;
};
