#include "panels/erroralert.h"

#include "app/viewmodel.h"
#include "store/entities.h" // completes the types viewmodel.h holds by QPointer
#include "themes/focusablewindow.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QWidget>

namespace {
// The window icon and the buttons a title bar puts beside the title, with their margins.
constexpr int titleBarControlsWidth = 160;
} // namespace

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
    // Window managers show the title with the application's name after it ("Error — Quorvelin")
    // beside their buttons, and cut what does not fit: the alert is at least that wide.
    QFont titleFont = box->font();
    titleFont.setBold(true);
    const QString shownTitle = title() + QStringLiteral(" \u2014 ") + QGuiApplication::applicationDisplayName();
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(shownTitle) + titleBarControlsWidth;
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                      1, grid->columnCount());
    QPushButton* dismiss = box->addButton(dismissText(), QMessageBox::RejectRole);
    box->setDefaultButton(dismiss);
    box->setEscapeButton(dismiss);
    connect(box, &QMessageBox::finished, this, [this] {
        m_box.clear();
        // The window manager hands the focus to whatever window it likes next (often another of
        // ours behind a panel that does not take the focus by itself): give it back to the window
        // the alert belonged to, whose focus widget (the prompt) takes the keys again.
        FocusableWindow::focusWindowOf(m_host);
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
