#pragma once

#include "app/viewmodel.h"

#include <QFuture>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

class PanelPresenter;
class TriggerRouter;
class UserNotifier;

// Requests from outside the tray: text handed over through the D-Bus service, files opened with
// the program, and named actions from the command line or the desktop's launcher menu.
class ExternalRequests : public QObject
{
    Q_OBJECT
public:
    struct Services
    {
        UserNotifier& notifier;
        PanelPresenter& panels;
        TriggerRouter& triggers;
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
    // Runs a named action ("selectToAI", "quickCommand", "takeScreenshot", "selectToCopy",
    // "webMode"); false for a name it does not know.
    bool performAction(const QString& name);
    // The actions the desktop's launcher menu offers (as "quorvelin --action NAME").
    static QStringList actionNames();

private:
    Services m_services;
    std::function<QFuture<FileContext>(const QStringList&)> m_fileContextReader;
};
