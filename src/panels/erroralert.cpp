#include "panels/erroralert.h"

#include "app/viewmodel.h"
#include "store/entities.h" // completes the types viewmodel.h holds by QPointer

#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

ErrorAlert::ErrorAlert(QWidget* host) : QObject(host), m_host(host)
{}

ErrorAlert::ErrorAlert(ViewModel& viewModel, QWidget* host) : ErrorAlert(host)
{
    // Derived afresh from the engine on every change; the alert only ever clears it.
    connect(&viewModel, &ViewModel::errorChanged, this,
            [this, &viewModel] { setMessage(viewModel.errorDescription()); });
    connect(this, &ErrorAlert::dismissed, &viewModel, &ViewModel::clearError);
    setMessage(viewModel.errorDescription());
}

ErrorAlert::~ErrorAlert()
{
    if (m_box) {
        m_closing = true;
        m_box->deleteLater();
    }
}

QString ErrorAlert::title()
{
    return tr("Error");
}

QString ErrorAlert::dismissText()
{
    return tr("Dismiss");
}

void ErrorAlert::setMessage(const std::optional<QString>& message)
{
    m_message = message;
    if (message)
        present();
    else
        close();
}

void ErrorAlert::present()
{
    if (m_box) {
        m_box->setText(*m_message);
        return;
    }
    QWidget* window = m_host ? m_host->window() : nullptr;
    auto* box = new QMessageBox(QMessageBox::Warning, title(), *m_message, QMessageBox::NoButton, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->setTextFormat(Qt::PlainText); // an error's text may quote what a server sent
    QPushButton* dismiss = box->addButton(dismissText(), QMessageBox::RejectRole);
    box->setDefaultButton(dismiss);
    box->setEscapeButton(dismiss);
    connect(box, &QMessageBox::finished, this, [this] {
        m_box.clear();
        if (!m_closing)
            Q_EMIT dismissed();
    });
    m_box = box;
    box->open();
}

void ErrorAlert::close()
{
    if (!m_box)
        return;
    // Cleared elsewhere: the alert goes without reporting a dismissal.
    m_closing = true;
    m_box->close();
    m_closing = false;
    m_box.clear();
}
