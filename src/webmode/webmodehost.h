#pragma once

#include "platform/windowactivation.h"
#include "webmode/storewebmodemodel.h"

#include <QDBusServiceWatcher>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class RootViewModel;
class UserDefaults;

// The tray's side of web mode, which runs in a process of its own (quorvelin-webmode, found next
// to this executable or at $QUORVELIN_WEBMODE_HELPER) so that the tray process never loads Qt
// WebEngine or a GL driver. The process is started on first use and kept while the tray runs;
// it gets the sites and the panel's preferences from here, follows their changes, and hands its
// own preference changes back to be stored in the settings file. A crash is reported (failed())
// and the next show starts a new process.
class WebModeHost : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool panelVisible READ isPanelVisible NOTIFY panelVisibleChanged)
public:
    WebModeHost(RootViewModel& root, UserDefaults& defaults, QObject* parent = nullptr);
    // Ends web mode's process (asking it first, so its pages close in order).
    ~WebModeHost() override;

    // Where web mode's executable is looked for, first match wins.
    static QStringList helperCandidates();

    // Shows the panel, starting web mode's process on first use, and emits shown() every time.
    // When the panel existed already and showOnly is false, selectionWanted() asks the shell to
    // capture the selection and hand it to setSelectedText(); a new panel gets no capture.
    void showPanel(bool showOnly = false);
    // Closes a visible panel, else shows it as showPanel() does.
    void togglePanel();
    void closePanel();
    [[nodiscard]] bool isPanelVisible() const { return m_visible; }

    // The captured text for the sites of the panel, handed over once (kept until the process runs).
    void setSelectedText(const QString& text);

    // Whether web mode's process runs and answers, and its process id (0 when none).
    [[nodiscard]] bool isRunning() const { return m_state == State::running; }
    [[nodiscard]] qint64 processId() const;
    // Why web mode last failed, if it did.
    [[nodiscard]] std::optional<QString> lastError() const { return m_lastError; }

Q_SIGNALS:
    // The panel was asked to show ("webModeOpen").
    void shown();
    void selectionWanted();
    void panelVisibleChanged();
    // Web mode could not start, or its process ended unexpectedly.
    void failed(const QString& reason);

private Q_SLOTS:
    void onPanelVisibilityChanged(bool visible);
    void onPreferenceChanged(const QString& key, const QString& value);

private:
    enum class State { stopped, starting, running };
    // Whether the process object may go at once, or is inside one of its own signals.
    enum class Deletion { now, later };

    void start();
    void onOwnerChanged(const QString& service, const QString& oldOwner, const QString& newOwner);
    // The name's new owner is the process we started: from now on web mode is that connection.
    void accept(const QString& owner);
    // Another program took web mode's name: nothing goes to it, and our process is let go.
    void refuse();
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void fail(const QString& reason);
    void stop(Deletion deletion);
    void call(const QString& method, const QVariantList& arguments = {});
    void callShow(const ActivationToken& token);
    void followSignals(bool follow);
    void sendSites();
    void sendPreference(const QString& key);
    void sendAppearance();
    void setVisible(bool visible);

    RootViewModel& m_root;
    StoreWebModeModel m_model;
    std::unique_ptr<QProcess> m_process;
    QDBusServiceWatcher m_watcher;
    QTimer m_startTimeout;
    QTimer m_sitesChanged;
    State m_state = State::stopped;
    // The unique bus name of our web-mode process once it proved to be ours; every call goes
    // there, never to whoever holds the well-known name.
    QString m_owner;
    // A new owner of the name whose process id is being asked for.
    QString m_candidate;
    bool m_showWhenRunning = false;
    ActivationToken m_showToken; // for the Show that waits for the process
    bool m_visible = false;
    std::optional<QString> m_pendingText;
    std::optional<QString> m_lastError;
};
