/*
 * Draws the appearance choice as one exclusive row of symbol buttons, one per entry of
 * allAppearances, stored in m_buttons by position in that list. A click writes the setting to
 * RootViewModel and redraws. refresh() also runs on appearanceChanged and on any palette change,
 * so the mark follows the setting however it changes. refresh() is the one place that sets icons,
 * label colours and the checked state.
 */
#include "settings/appearancepicker.h"

#include "app/rootviewmodel.h"
#include "themes/choicebutton.h"
#include "themes/symbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>

#include <algorithm>

namespace {
constexpr int symbolSize = 32;
constexpr int spacing = 30;

// The position of the value in allAppearances; a value not in the list gives the list's size, for
// which m_buttons.at throws.
size_t indexOf(Appearance appearance)
{
    return static_cast<size_t>(std::find(allAppearances.begin(), allAppearances.end(), appearance) -
                               allAppearances.begin());
}
} // namespace

QString AppearancePicker::symbolName(Appearance appearance)
{
    switch (appearance) {
    case Appearance::light:
        return QStringLiteral("sun.max");
    case Appearance::dark:
        return QStringLiteral("moon.fill");
    case Appearance::automatic:
        return QStringLiteral("moon.stars.circle");
    }
    // Reached only for a value outside the three cases; the result is an empty string.
    return {};
}

QString AppearancePicker::label(Appearance appearance)
{
    switch (appearance) {
    case Appearance::light:
        return QStringLiteral("Light");
    case Appearance::dark:
        return QStringLiteral("Dark");
    case Appearance::automatic:
        return QStringLiteral("System");
    }
    return {};
}

AppearancePicker::AppearancePicker(RootViewModel& root, QWidget* parent) : QWidget(parent), m_root(root)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (Appearance appearance : allAppearances) {
        auto* button = new QToolButton(this);
        // Object names such as "appearance-Dark" are built from the untranslated label.
        button->setObjectName(QStringLiteral("appearance-") + label(appearance));
        button->setText(label(appearance));
        button->setAccessibleName(label(appearance));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(symbolSize, symbolSize));
        button->setAutoRaise(true);
        // One of three: a screen reader meets radio buttons and hears which one is chosen.
        button->setCheckable(true);
        // Auto-exclusive among the sibling tool buttons, so checking one unchecks the others.
        button->setAutoExclusive(true);
        exposeAsRadioButton(button);
        connect(button, &QToolButton::clicked, this, [this, appearance] {
            m_root.setAppearance(appearance);
            refresh();
        });
        // Stored by its position in allAppearances, the same index button() looks up.
        m_buttons.at(indexOf(appearance)) = button;
        layout->addWidget(button, 0, Qt::AlignVCenter);
    }
    // The stretch keeps the buttons packed at the left edge.
    layout->addStretch();
    connect(&m_root, &RootViewModel::appearanceChanged, this, &AppearancePicker::refresh);
    // The first refresh sets m_marked, which otherwise stays at its default, dark.
    refresh();
}

QToolButton* AppearancePicker::button(Appearance appearance) const
{
    return m_buttons.at(indexOf(appearance));
}

void AppearancePicker::refresh()
{
    m_marked = m_root.appearance();
    // All colours come from the widget's current palette, which is why a palette change calls
    // refresh().
    const QColor accent = palette().color(QPalette::Highlight);
    QPalette labels = palette();
    // Unchosen labels take the placeholder colour, muted beside the chosen one.
    labels.setColor(QPalette::ButtonText, palette().color(QPalette::PlaceholderText));
    // The chosen one sits on the pressed frame, darker than the window: its label takes the full
    // text colour to stay readable there.
    QPalette chosen = palette();
    chosen.setColor(QPalette::ButtonText, palette().color(QPalette::WindowText));
    for (Appearance appearance : allAppearances) {
        QToolButton* each = button(appearance);
        const bool marked = appearance == m_marked;
        // The symbol carries the mark in the accent colour.
        each->setIcon(marked ? symbolIcon(symbolName(appearance), accent) : symbolIcon(symbolName(appearance)));
        each->setPalette(marked ? chosen : labels);
        each->setChecked(marked);
    }
}

void AppearancePicker::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) // another appearance: other accent and label colours
        refresh();
}
