/*
 * Makes chosen buttons read to screen readers as radio buttons. exposeAsRadioButton tags a button
 * with a dynamic property and installs, once per process, a factory with Qt's accessibility. The
 * factory builds a RadioChoiceAccessible only for a QAbstractButton carrying that tag and returns
 * null for everything else, so other objects keep their usual interfaces. The interface takes its
 * checked state and name from the button and clicks it for the press action.
 */
#include "themes/choicebutton.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>

namespace {

const char* const radioChoiceProperty = "accessibleRadioChoice";

class RadioChoiceAccessible final : public QAccessibleWidget
{
public:
    explicit RadioChoiceAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::RadioButton) {}

    QString text(QAccessible::Text kind) const override
    {
        // An explicit accessible name wins; otherwise the visible text is used with every mnemonic
        // ampersand removed.
        if (kind == QAccessible::Name && button()->accessibleName().isEmpty())
            return QString(button()->text()).remove(QLatin1Char('&'));
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->isChecked();
        return state;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override
    {
        if (action == pressAction())
            button()->click();
    }

private:
    [[nodiscard]] QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* radioChoiceFactory(const QString&, QObject* object)
{
    if (!object || !object->property(radioChoiceProperty).toBool())
        return nullptr;
    if (auto* button = qobject_cast<QAbstractButton*>(object))
        return new RadioChoiceAccessible(button);
    return nullptr;
}

} // namespace

void exposeAsRadioButton(QAbstractButton* button)
{
    // A function-local static runs its initializer once, so the factory is never installed twice.
    static const bool installed = [] {
        QAccessible::installFactory(radioChoiceFactory);
        return true;
    }();
    Q_UNUSED(installed)
    button->setProperty(radioChoiceProperty, true);
    // An interface Qt made already (a screen reader listened as the button was made) goes, so
    // the next look-up meets the radio button.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(button);
    // Deleting a cached interface of another role makes the next query go through the factory.
    if (made && made->role() != QAccessible::RadioButton)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}
