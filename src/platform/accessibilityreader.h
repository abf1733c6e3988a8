#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class AccessibilityBus;
class QDBusMessage;

// Reads the selected text of the focused element through AT-SPI, spoken over D-Bus on the
// accessibility bus. From its start it turns the desktop's accessibility on (Qt and KDE programs
// join the bus only then) and follows the focus events the applications send, so that a read asks
// the focused element at once instead of searching the widget trees. Reads run on worker threads,
// one at a time, with short timeouts for every call to another application: one that hangs cannot
// freeze Quorvelin nor hold up a read of another one. The main thread only notes the focus events.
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

private Q_SLOTS:
    void onFocusChanged(const QDBusMessage& message);
    void onWindowActivated(const QDBusMessage& message);
    void onWindowDeactivated(const QDBusMessage& message);

private:
    // Subscribes to the focus and window events once the bus is connected, and asks the
    // applications to send them.
    void followFocus();

    std::shared_ptr<AccessibilityBus> m_bus;
    int m_followedGeneration = 0; // of the connection whose events are followed
};
