#pragma once

#include "app/viewmodel.h"

#include <QFuture>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

class PanelPresenter;
class UserNotifier;

// Requests from outside the tray: text handed over through the D-Bus service and files opened
// with the program. (Named actions go straight to TriggerRouter::perform.)
class ExternalRequests : public QObject
{
    Q_OBJECT
public:
    struct Services
    {
        UserNotifier& notifier;
        PanelPresenter& panels;
    };

    // Turns opened files into a context, or a problem to tell the user.
    struct FileContext
    {
        std::optional<ViewModel::Context> context;
        std::optional<QString> problem;
    };

    explicit ExternalRequests(const Services& services, QObject* parent = nullptr);

    void sendTextToAI(const QString& text, bool wasCut = false);
    // Files opened with the program: their context (see setFileContextReader) opens the panel.
    void handleOpenFiles(const QStringList& absolutePaths);
    void setFileContextReader(std::function<QFuture<FileContext>(const QStringList&)> reader)
    {
        m_fileContextReader = std::move(reader);
    }

private:
    Services m_services;
    std::function<QFuture<FileContext>(const QStringList&)> m_fileContextReader;
};
