/*
 * Small shared helpers for the editors and list tabs. They provide a blank-text test, a hidden
 * error line that an editor shows after a refused save, a Cancel/Save pair that never takes
 * Return, and a non-blocking warning alert for store refusals.
 */
#include "settings/editorsupport.h"

#include "store/datacontroller.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

bool isBlank(const QString& text)
{
    // Trimming removes white space and line breaks at both ends, so an empty string counts as
    // blank too.
    return text.trimmed().isEmpty();
}

QLabel* makeEditorErrorLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("editorError"));
    label->setWordWrap(true);
    // Plain text keeps whatever the store reports from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = label->palette();
    // A fixed colour, taken from neither the palette nor the named colours.
    palette.setColor(QPalette::WindowText, QColor(0xd7, 0x3a, 0x2f));
    label->setPalette(palette);
    label->hide();
    return label;
}

void showEditorError(QLabel* label, const QString& what, const StoreError& error)
{
    // The store's text follows the caller's sentence after one space, and when the store gives no
    // text only the sentence is shown.
    label->setText(error.text.isEmpty() ? what : what + QLatin1Char(' ') + error.text);
    label->show();
}

EditorButtons makeEditorButtons(QWidget* parent)
{
    EditorButtons buttons{new QPushButton(QObject::tr("Cancel"), parent), new QPushButton(QObject::tr("Save"), parent)};
    for (QPushButton* button : {buttons.cancel, buttons.save}) {
        button->setAutoDefault(false);
        // With neither auto-default nor default set, pressing Return in the dialog presses neither
        // button.
        button->setDefault(false);
    }
    return buttons;
}

QMessageBox* openStoreErrorAlert(QWidget* parent, const QString& what, const StoreError& error)
{
    // A blank line separates the caller's sentence from the store's own words.
    const QString text = error.text.isEmpty() ? what : what + QStringLiteral("\n\n") + error.text;
    auto* alert = new QMessageBox(QMessageBox::Warning, QObject::tr("Error"), QString(), QMessageBox::NoButton, parent);
    alert->setObjectName(QStringLiteral("storeErrorAlert"));
    // The store's words may hold anything: never read them as markup.
    alert->setTextFormat(Qt::PlainText);
    alert->setText(text);
    alert->addButton(QObject::tr("Dismiss"), QMessageBox::RejectRole);
    // The alert deletes itself once dismissed, so the returned pointer is valid only until then.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // Calling open() returns at once and leaves the window-modal alert running; the caller is not
    // blocked.
    alert->open();
    return alert;
}
