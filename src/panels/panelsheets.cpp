#include "panels/panelsheets.h"

#include "themes/focusablewindow.h"

#include <QDialog>
#include <QEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace {

QWidget* placeholder(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    widget->setObjectName(QStringLiteral("sheetPlaceholder"));
    widget->setMinimumSize(320, 200);
    return widget;
}

// Closes the sheet when its content closes itself (a child widget's close() hides it and
// leaves the empty dialog behind otherwise).
class ContentWatcher : public QObject
{
public:
    ContentWatcher(QDialog* sheet, QWidget* content) : QObject(sheet), m_sheet(sheet), m_content(content)
    {
        content->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_content && event->type() == QEvent::Close && m_sheet)
            QMetaObject::invokeMethod(m_sheet, &QDialog::reject, Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QDialog> m_sheet;
    QPointer<QWidget> m_content;
};

} // namespace

QWidget* PanelSheets::makeProvidersTab(QWidget* parent) const
{
    QWidget* widget = providersTab ? providersTab(parent) : nullptr;
    widget = widget ? widget : placeholder(parent);
    widget->setWindowTitle(QObject::tr("Providers"));
    return widget;
}

QWidget* PanelSheets::makeCommandEditor(Command* command, QWidget* parent) const
{
    QWidget* widget = commandEditor && command ? commandEditor(command, parent) : nullptr;
    return widget ? widget : placeholder(parent);
}

QWidget* PanelSheets::makeAssistantEditorForNew(QWidget* parent, std::function<void(Assistant*)> saved) const
{
    QWidget* widget = assistantEditorForNew ? assistantEditorForNew(parent, std::move(saved)) : nullptr;
    return widget ? widget : placeholder(parent);
}

QPointer<QDialog> PanelSheets::presentSheet(QWidget* content, QWidget* host, std::function<void()> closed)
{
    auto* sheet = new QDialog(host ? host->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(content->windowTitle()); // the sheet's name on the accessibility bus
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(sheet, Qt::Widget);
    layout->addWidget(content);
    content->show();

    auto pending = std::make_shared<std::function<void()>>(std::move(closed));
    // Closed, the sheet gives the focus back to the window it covered rather than to whatever
    // window the window manager picks next.
    QObject::connect(sheet, &QDialog::finished, sheet,
                     [host = QPointer<QWidget>(host)] { FocusableWindow::focusWindowOf(host); });
    auto finish = [pending] {
        if (*pending) {
            const std::function<void()> call = std::move(*pending);
            *pending = nullptr;
            call();
        }
    };
    QObject::connect(sheet, &QDialog::finished, sheet, finish);
    QObject::connect(sheet, &QObject::destroyed, finish);
    if (auto* dialog = qobject_cast<QDialog*>(content))
        QObject::connect(dialog, &QDialog::finished, sheet, &QDialog::reject, Qt::QueuedConnection);
    // Queued: a sheet that goes away meanwhile drops the call with its pending events.
    QObject::connect(content, &QObject::destroyed, sheet, &QDialog::reject, Qt::QueuedConnection);
    new ContentWatcher(sheet, content);
    sheet->open();
    return QPointer<QDialog>(sheet);
}
