#pragma once

#include <QList>
#include <QString>

#include <optional>

class Command;
class DataController;
class WebModeSite;

// Where a command's prompt receives the captured text.
const QString& selectionPlaceholder();

// The eleven built-in commands, created in the controller (not saved).
QList<Command*> makeBuiltInCommands(DataController& controller);

// The five built-in web-mode sites, created in the controller (not saved).
QList<WebModeSite*> makeBuiltInWebModeSites(DataController& controller);

// Reads the assistant records shipped with the application.
class AssistantsReader
{
public:
    struct Assistant
    {
        QString name;
        QString icon;
        QString description;
        QString instruction;
        std::optional<QString> example;

        bool operator==(const Assistant&) const = default;
    };

    // The records of the resource "<name>.json"; an empty list when it is missing (silently)
    // or unreadable (with one warning on standard error). One bad record empties the whole list.
    static QList<Assistant> read(const QString& name);
    static QList<Assistant> readFile(const QString& path);

    // JSON form of one record: "example" only when present.
    static QByteArray encode(const QList<Assistant>& records);
    // std::nullopt with the reason in *error when the data is not an array of valid records.
    static std::optional<QList<Assistant>> decode(const QByteArray& data, QString* error = nullptr);
};
