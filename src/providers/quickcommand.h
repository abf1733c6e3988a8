/*
 * QuickCommand holds the editable fields of a command that has not been stored: command text,
 * model, creativity, icon and title. Each is exposed as a notifying Qt property so the panel can
 * bind to it and react to changes. It also implements CommandProtocol, so code written against
 * that interface can read it. Change signals are emitted by the setters only when a value really
 * changes.
 */
#pragma once

#include "store/entities.h"

#include <QObject>

// The unsaved command behind a prompt typed into the quick-command panel.
class QuickCommand : public QObject, public CommandProtocol
{
    Q_OBJECT
    Q_PROPERTY(std::optional<QString> command READ command WRITE setCommand NOTIFY commandChanged)
    Q_PROPERTY(std::optional<QString> model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(double creativity READ creativity WRITE setCreativity NOTIFY creativityChanged)
    Q_PROPERTY(std::optional<QString> icon READ icon WRITE setIcon NOTIFY iconChanged)
    Q_PROPERTY(std::optional<QString> title READ title WRITE setTitle NOTIFY titleChanged)
public:
    // The title is the given title, else the command text; it does not follow later prompt edits.
    explicit QuickCommand(const std::optional<QString>& title = std::nullopt,
                          const std::optional<QString>& command = std::nullopt,
                          const std::optional<QString>& model = std::nullopt, QObject* parent = nullptr);

    // Getters return the optionals by value, so callers get their own copy and never a reference
    // into the object.
    [[nodiscard]] std::optional<QString> command() const override { return m_command; }
    [[nodiscard]] std::optional<QString> model() const override { return m_model; }
    [[nodiscard]] double creativity() const override { return m_creativity; }
    [[nodiscard]] std::optional<QString> icon() const override { return m_icon; }
    [[nodiscard]] std::optional<QString> title() const override { return m_title; }

    // Only setCommand and setTitle are marked override; the model, creativity and icon setters
    // serve the Qt properties.
    void setCommand(const std::optional<QString>& value) override;
    void setModel(const std::optional<QString>& value);
    void setCreativity(double value);
    void setIcon(const std::optional<QString>& value);
    void setTitle(const std::optional<QString>& value) override;

Q_SIGNALS:
    // The signals carry no arguments; listeners call the matching getter to read the new value.
    void commandChanged();
    void modelChanged();
    void creativityChanged();
    void iconChanged();
    void titleChanged();

private:
    std::optional<QString> m_command;
    std::optional<QString> m_model;
    // Starts at the default that Command declares, so an untouched quick command asks for that
    // same creativity.
    double m_creativity = Command::defaultCreativity;
    std::optional<QString> m_icon;
    std::optional<QString> m_title;
};
