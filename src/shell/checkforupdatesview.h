#pragma once

#include <QAction>
#include <QMessageBox>
#include <QPointer>

class QWidget;
class UpdateChecker;

// The "Check for Updates…" command of the run windows' application menu: enabled only while the
// checker can start a check (a feed is set and no check runs), following it as it changes.
class CheckForUpdatesView : public QAction
{
    Q_OBJECT
public:
    CheckForUpdatesView(UpdateChecker& checker, QObject* parent = nullptr);
};

// Tells the result of every update check in a small window: a newer version with a button that
// opens its download page in the browser, up to date, or why the check failed. Nothing is
// downloaded or run.
class UpdateResultPresenter : public QObject
{
    Q_OBJECT
public:
    explicit UpdateResultPresenter(UpdateChecker& checker, QObject* parent = nullptr);
    ~UpdateResultPresenter() override;

    // The window of the last result, while it is open.
    [[nodiscard]] QMessageBox* dialog() const { return m_dialog.data(); }

private:
    QPointer<QMessageBox> m_dialog;
};
