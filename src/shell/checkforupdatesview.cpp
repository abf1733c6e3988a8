/*
 * Connects an UpdateChecker to the interface. The action follows the checker's availability and
 * starts a check when triggered. The presenter turns each checked result into a message box. Only
 * one result window is kept: a new result closes the previous one before its own opens.
 */
#include "shell/checkforupdatesview.h"

#include "app/updatechecker.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

CheckForUpdatesView::CheckForUpdatesView(UpdateChecker& checker, QObject* parent)
    : QAction(tr("Check for Updates…"), parent)
{
    setObjectName(QStringLiteral("CheckForUpdates"));
    setMenuRole(QAction::ApplicationSpecificRole);
    // This reads the state once; the connection below keeps it in step afterwards.
    setEnabled(checker.canCheckForUpdates());
    connect(&checker, &UpdateChecker::canCheckForUpdatesChanged, this, &QAction::setEnabled);
    connect(this, &QAction::triggered, &checker, &UpdateChecker::checkForUpdates);
}

UpdateResultPresenter::UpdateResultPresenter(UpdateChecker& checker, QObject* parent) : QObject(parent)
{
    connect(&checker, &UpdateChecker::checked, this, [this](const UpdateChecker::Result& result) {
        // The old box was marked WA_DeleteOnClose, so closing deletes it and the QPointer goes
        // null.
        if (m_dialog)
            m_dialog->close();
        // The box has no parent, so it is freed when it closes or by the destructor.
        auto* box = new QMessageBox;
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setObjectName(QStringLiteral("UpdateResult"));
        box->setWindowTitle(tr("Software Update"));
        box->setTextFormat(Qt::PlainText);
        switch (result.kind) {
        case UpdateChecker::Result::Kind::newer: {
            box->setIcon(QMessageBox::Information);
            box->setText(tr("Quorvelin %1 is available.").arg(result.version));
            box->setInformativeText(tr("Its download page opens in your browser."));
            QPushButton* open = box->addButton(tr("Open Download Page"), QMessageBox::AcceptRole);
            box->addButton(tr("Later"), QMessageBox::RejectRole);
            // The URL is copied because the lambda outlives `result`, which is gone once this slot
            // returns.
            const QUrl url = result.url;
            connect(open, &QPushButton::clicked, box, [url] { QDesktopServices::openUrl(url); });
            break;
        }
        case UpdateChecker::Result::Kind::upToDate:
            box->setIcon(QMessageBox::Information);
            box->setText(tr("Quorvelin is up to date."));
            box->setInformativeText(tr("Version %1 is the newest version.").arg(result.version));
            box->addButton(QMessageBox::Ok);
            break;
        case UpdateChecker::Result::Kind::failed:
            box->setIcon(QMessageBox::Warning);
            box->setText(tr("The update check failed."));
            box->setInformativeText(result.reason);
            box->addButton(QMessageBox::Ok);
            break;
        }
        m_dialog = box;
        box->open();
    });
}

UpdateResultPresenter::~UpdateResultPresenter()
{
    // A box already closed has been deleted and the QPointer is null, so deleting null does
    // nothing.
    delete m_dialog.data();
}
