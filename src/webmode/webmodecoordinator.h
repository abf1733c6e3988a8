#pragma once

#include <QObject>
#include <QString>

#include <optional>

// Carries the text the shell captured into the web-mode panel. Every write is a new capture, even
// of the same text as before, and is handed to the sites once (see WebModeView).
class WebModeCoordinator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(std::optional<QString> selectedText READ selectedText NOTIFY selectedTextChanged)
    Q_PROPERTY(quint64 captureSerial READ captureSerial NOTIFY textCaptured)
public:
    explicit WebModeCoordinator(QObject* parent = nullptr) : QObject(parent) {}

    // The latest captured text; absent until the first capture, never cleared afterwards.
    [[nodiscard]] std::optional<QString> selectedText() const { return m_selectedText; }
    // Counts the captures, so a view can tell which ones a site has already been given.
    [[nodiscard]] quint64 captureSerial() const { return m_captureSerial; }

    void setSelectedText(const QString& text);

Q_SIGNALS:
    void selectedTextChanged();
    void textCaptured(const QString& text);

private:
    std::optional<QString> m_selectedText;
    quint64 m_captureSerial = 0;
};
