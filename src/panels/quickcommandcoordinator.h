#pragma once

#include "app/viewmodel.h"
#include "store/entities.h"

#include <QObject>

#include <optional>

// How the shell hands the quick-command panel its context and asks it to put the keyboard
// focus into its prompt field. The shell makes the one instance and registers it; the panel
// reads and writes `input`.
class QuickCommandCoordinator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(std::optional<ViewModel::Context> input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(bool movePointerToTextField READ movePointerToTextField WRITE setMovePointerToTextField NOTIFY
                   movePointerToTextFieldChanged)
public:
    explicit QuickCommandCoordinator(QObject* parent = nullptr) : QObject(parent) {}

    // The panel's context: a captured selection, a drop, a screenshot, or an empty context
    // opened for typing.
    [[nodiscard]] const std::optional<ViewModel::Context>& input() const { return m_input; }
    void setInput(const std::optional<ViewModel::Context>& input);

    // A pulse: every write, whatever the value, moves the focus into the prompt field.
    [[nodiscard]] bool movePointerToTextField() const { return m_movePointerToTextField; }
    void setMovePointerToTextField(bool value);

Q_SIGNALS:
    void inputChanged();
    void movePointerToTextFieldChanged(bool value);

private:
    std::optional<ViewModel::Context> m_input;
    bool m_movePointerToTextField = true;
};
