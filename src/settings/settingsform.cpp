#include "settings/settingsform.h"

#include "app/rootviewmodel.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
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
