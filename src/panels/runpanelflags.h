#pragma once

#include <QObject>

// Two flags a run panel owns and shares with its footer, palette and conversation view.
class RunPanelFlags : public QObject
{
    Q_OBJECT
    // Raised for a moment after each copy of the answer: the conversation shows its confirmation.
    Q_PROPERTY(bool copyResultTriggered READ copyResultTriggered WRITE setCopyResultTriggered NOTIFY
                   copyResultTriggeredChanged)
    // True while the action palette is hidden; false shows it.
    Q_PROPERTY(
        bool dismissActionsPane READ dismissActionsPane WRITE setDismissActionsPane NOTIFY dismissActionsPaneChanged)
public:
    explicit RunPanelFlags(QObject* parent = nullptr) : QObject(parent) {}

    [[nodiscard]] bool copyResultTriggered() const { return m_copyResultTriggered; }
    [[nodiscard]] bool dismissActionsPane() const { return m_dismissActionsPane; }

    void setCopyResultTriggered(bool value)
    {
        if (m_copyResultTriggered == value)
            return;
        m_copyResultTriggered = value;
        Q_EMIT copyResultTriggeredChanged(value);
    }
    void setDismissActionsPane(bool value)
    {
        if (m_dismissActionsPane == value)
            return;
        m_dismissActionsPane = value;
        Q_EMIT dismissActionsPaneChanged(value);
    }

Q_SIGNALS:
    void copyResultTriggeredChanged(bool value);
    void dismissActionsPaneChanged(bool value);

private:
    bool m_copyResultTriggered = false;
    bool m_dismissActionsPane = true;
};
