#include "settings/settingsform.h"

#include "app/rootviewmodel.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace SettingsForm {

QCheckBox* toggle(const QString& text, RootViewModel& root, bool (RootViewModel::*get)() const,
                  void (RootViewModel::*set)(bool), void (RootViewModel::*changed)(), QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setChecked((root.*get)());
    QObject::connect(box, &QCheckBox::toggled, &root, [&root, set](bool on) { (root.*set)(on); });
    QObject::connect(&root, changed, box, [box, &root, get] {
        const QSignalBlocker blocker(box);
        box->setChecked((root.*get)());
    });
    return box;
}

void addDivider(QFormLayout* form, QWidget* parent)
{
    auto* space = new QWidget(parent);
    auto* layout = new QVBoxLayout(space);
    layout->setContentsMargins(0, 10, 0, 10);
    auto* line = new QFrame(space);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // As wide as the form's rows, not the whole tab: the form stays centred in the window.
    line->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(line);
    form->addRow(space);
}

QLabel* addNote(QFormLayout* form, int width, QWidget* parent)
{
    auto* note = new QLabel(parent);
    note->setWordWrap(true);
    note->setTextFormat(Qt::PlainText);
    // As the shortcut fields show their messages.
    note->setForegroundRole(QPalette::BrightText);
    // Exactly this wide: left to itself, a wrapped label asks for half the width and twice the lines.
    note->setFixedWidth(width);
    form->addRow(QString(), note);
    // Hidden with its row, which then takes no spacing either.
    form->setRowVisible(note, false);
    return note;
}

void setNote(QLabel* note, const QString& text)
{
    note->setText(text);
    if (auto* form = qobject_cast<QFormLayout*>(note->parentWidget() ? note->parentWidget()->layout() : nullptr))
        form->setRowVisible(note, !text.isEmpty());
    else
        note->setVisible(!text.isEmpty());
}

QFormLayout* makeForm(QWidget* tab)
{
    auto* form = new QFormLayout(tab);
    QMargins margins = form->contentsMargins();
    margins.setBottom(margins.bottom() + 5);
    form->setContentsMargins(margins);
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFormAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return form;
}

} // namespace SettingsForm
