#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QThread>

#include <optional>

class AccessibilityWorker;

// Reads the selected text of the focused element through AT-SPI. Every call runs on one worker
// thread of its own (libatspi is not thread-safe) with short D-Bus timeouts, so an application
// that hangs cannot freeze Quorvelin.
class AccessibilityReader : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        selection,     // the focused element has selected text (possibly blank)
        noSelection,   // a focused text element without a selection, or none that offers text
        passwordField, // the focused element is a password field: never read
        unavailable    // no accessibility bus, no focused element or a timeout
    };
    struct Result
    {
        Outcome outcome = Outcome::unavailable;
        std::optional<QString> text;
    };

    explicit AccessibilityReader(QObject* parent = nullptr);
    ~AccessibilityReader() override;

    static AccessibilityReader& shared();

    // Time allowed for each call to another application.
    static constexpr int callTimeoutMs = 250;

    [[nodiscard]] QFuture<Result> selectedText();

private:
    QThread m_thread;
    AccessibilityWorker* m_worker = nullptr; // lives on m_thread, deleted when it ends
};
