#pragma once

#include <QByteArray>
#include <QClipboard>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class QMimeData;

// The text of some clipboard content: its plain text as it is (an empty text included), else its
// rich text (HTML) made plain, else none.
std::optional<QString> readPasteboardText(const QMimeData* data);
// The same for the clipboard (the CLIPBOARD selection) or the PRIMARY selection.
std::optional<QString> readPasteboardText(QClipboard::Mode mode = QClipboard::Clipboard);
// Replaces the clipboard's content with one plain text.
void writePasteboardText(const QString& text);

// Every format on a clipboard at one moment, to be put back later: an image or rich text on the
// clipboard survives a simulated copy, not only its text.
class ClipboardSnapshot
{
public:
    static ClipboardSnapshot take(QClipboard::Mode mode = QClipboard::Clipboard);

    // Puts the saved formats back; an empty snapshot clears the clipboard.
    void restore() const;

    [[nodiscard]] bool isEmpty() const { return m_formats.empty(); }
    [[nodiscard]] QStringList formats() const;
    [[nodiscard]] std::optional<QByteArray> data(const QString& format) const;

private:
    QClipboard::Mode m_mode = QClipboard::Clipboard;
    std::vector<std::pair<QString, QByteArray>> m_formats;
};

// Counts how often another program took over the clipboard or the PRIMARY selection. A new owner
// is how a copy shows itself, even when it copied the very text that was there already; changes
// made by this process are not counted.
class SelectionOwnership : public QObject
{
    Q_OBJECT
public:
    explicit SelectionOwnership(QObject* parent = nullptr);

    static SelectionOwnership& shared();

    [[nodiscard]] quint64 changeCount(QClipboard::Mode mode) const;

Q_SIGNALS:
    void ownerChanged(QClipboard::Mode mode);

private:
    quint64 m_clipboardChanges = 0;
    quint64 m_selectionChanges = 0;
};
