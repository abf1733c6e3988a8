#pragma once

#include <QObject>
#include <QUuid>

#include <optional>

// Requests for the application's windows: each request writes a new UUID, so two requests in a
// row are two changes even when the first was never answered. The value means nothing else.
class CommunicationBridge : public QObject
{
    Q_OBJECT
    Q_PROPERTY(std::optional<QUuid> showWebModeValue READ showWebModeValue NOTIFY showWebModeValueChanged)
    Q_PROPERTY(std::optional<QUuid> showStandaloneWindowValue READ showStandaloneWindowValue NOTIFY
                   showStandaloneWindowValueChanged)
public:
    enum class Value { showWebMode, showStandaloneWindow };

    explicit CommunicationBridge(QObject* parent = nullptr);
    [[nodiscard]] std::optional<QUuid> showWebModeValue() const { return m_showWebModeValue; }
    [[nodiscard]] std::optional<QUuid> showStandaloneWindowValue() const { return m_showStandaloneWindowValue; }

    // Writes a new UUID into the value.
    void notify(Value value);

Q_SIGNALS:
    void showWebModeValueChanged();
    void showStandaloneWindowValueChanged();

private:
    std::optional<QUuid> m_showWebModeValue;
    std::optional<QUuid> m_showStandaloneWindowValue;
};
