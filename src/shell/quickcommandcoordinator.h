#pragma once

#include "app/viewmodel.h"
#include "store/entities.h"

#include <QObject>

#include <optional>

// What the shell hands the quick-command panel's view: the context it shows, and a pulse that
// moves the keyboard focus into its prompt field (every write is a new pulse).
class QuickCommandCoordinator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(std::optional<ViewModel::Context> input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(bool movePointerToTextField READ movePointerToTextField WRITE setMovePointerToTextField NOTIFY
                   movePointerToTextFieldChanged)
public:
    explicit QuickCommandCoordinator(QObject* parent = nullptr);
    static QuickCommandCoordinator& shared();

    [[nodiscard]] std::optional<ViewModel::Context> input() const { return m_input; }
    void setInput(const std::optional<ViewModel::Context>& input);
    [[nodiscard]] bool movePointerToTextField() const { return m_movePointerToTextField; }
    void setMovePointerToTextField(bool value);

Q_SIGNALS:
    void inputChanged();
    void movePointerToTextFieldChanged();

private:
    std::optional<ViewModel::Context> m_input;
    bool m_movePointerToTextField = true;
};
