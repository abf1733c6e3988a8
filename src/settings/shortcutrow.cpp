/*
 * Builds one settings row for a named shortcut: a ShortcutRecorder for its global combination, a
 * menu of one-key triggers (a double press of a modifier) and, in a separate label widget, its
 * name with an info button that opens a description popover. The menu reads and writes one
 * RootViewModel setting through a TriggerSetting of member pointers (getter, setter, change
 * signal), so the same row serves every action, and the static factories pick which setting. Menu
 * index 0 means no trigger and indices 1 to 6 follow menuOrder; the activated handler maps index
 * to trigger and refreshTrigger maps it back whenever the model signals. The key caps beside the
 * entries are painted by an icon engine each time they are drawn.
 */
#include "settings/shortcutrow.h"

#include "app/rootviewmodel.h"
#include "settings/shortcutrecorder.h"
#include "store/namedactions.h"
#include "themes/symbols.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetricsF>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace {
// Used both as the popover's fixed width and to centre and clamp its position.
constexpr int popoverWidth = 300;
constexpr int popoverInset = 10;
constexpr int triggerMenuWidth = 180;
// Wide enough for "Super" on its key cap.
constexpr QSize keyCapSize(38, 18);

// A key cap with the key's name, as Linux desktops show modifier keys: they have no symbols of
// their own there. Drawn in the palette's text colour at paint time, so it follows a live
// appearance switch.
class KeyCapIconEngine final : public QIconEngine
{
public:
    KeyCapIconEngine(QString name, QString label) : m_name(std::move(name)), m_label(std::move(label)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        const QPalette palette = QGuiApplication::palette();
        // Only the Disabled mode uses the disabled colours; Normal, Active and Selected all draw
        // with the active group.
        const QPalette::ColorGroup group = mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active;
        // A cap of its own colour, like a key: it reads the same on a plain row and on the
        // highlighted one, which the menu draws it over without telling the icon.
        const QColor ink = palette.color(group, QPalette::Text);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Inset by 0.75 so the 1.2-pixel pen, half of which lies outside the path, stays inside
        // the icon rect.
        const QRectF cap = QRectF(rect).adjusted(0.75, 0.75, -0.75, -0.75);
        painter->setPen(QPen(ink, 1.2));
        painter->setBrush(palette.color(group, QPalette::Base));
        painter->drawRoundedRect(cap, 3.5, 3.5);
        // The name fills the cap's height, and narrows where it would run over its sides (at
        // some scales "Super" did).
        QFont font = QGuiApplication::font();
        font.setWeight(QFont::DemiBold);
        // For the 38 by 18 cap size, the drawn cap is 36.5 wide, leaving 32.5 pixels for the name.
        const qreal room = cap.width() - 4.0;
        // At 18 high the search starts at 0.6 × 16.5 = 9.9, i.e. 9 pixels, and steps down by 0.5;
        // if nothing fits, it ends at the last size tried, 5 pixels.
        for (qreal size = std::max(7.0, cap.height() * 0.6); size >= 5.0; size -= 0.5) {
            font.setPixelSize(int(size));
            if (QFontMetricsF(font).horizontalAdvance(m_label) <= room)
                break;
        }
        painter->setFont(font);
        painter->setPen(ink);
        painter->drawText(cap, Qt::AlignCenter, m_label);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // E.g. 38 by 18 at scale 2 gives a 76 by 36 pixmap whose device pixel ratio lets paint
        // work in logical units.
        QPixmap pixmap((QSizeF(size) * scale).toSize());
        pixmap.setDevicePixelRatio(scale);
        // Transparent so only the cap shows over the menu's row, whether plain or highlighted.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    // Drawn to whatever size is asked, so the menu's icon size decides the cap's size.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    // Clones carry the same symbol name and label.
    QIconEngine* clone() const override { return new KeyCapIconEngine(m_name, m_label); }
    QString key() const override { return QStringLiteral("QuorvelinKeyCap"); }
    QString iconName() override { return m_name; }

private:
    QString m_name;
    QString m_label;
};

// The menu's accessible description whenever the trigger is available, or when no reason for
// unavailability is given.
QString triggerMenuDescription()
{
    return ShortCutRow::tr("A double press of this modifier key starts the action");
}

// The menu's order: the same three keys in the same order on either side.
constexpr std::array menuOrder{OneKeyTrigger::command,      OneKeyTrigger::control,      OneKeyTrigger::option,
                               OneKeyTrigger::rightCommand, OneKeyTrigger::rightControl, OneKeyTrigger::rightOption};
} // namespace

// Each factory bundles the getter, setter and change signal of one RootViewModel trigger property.
ShortCutRow::TriggerSetting ShortCutRow::quickCommandTrigger()
{
    return {&RootViewModel::quickCommandOneKeyTrigger, &RootViewModel::setQuickCommandOneKeyTrigger,
            &RootViewModel::quickCommandOneKeyTriggerChanged};
}

ShortCutRow::TriggerSetting ShortCutRow::contextMenuTrigger()
{
    return {&RootViewModel::contextMenuOneKeyTrigger, &RootViewModel::setContextMenuOneKeyTrigger,
            &RootViewModel::contextMenuOneKeyTriggerChanged};
}

ShortCutRow::TriggerSetting ShortCutRow::openWebModeTrigger()
{
    return {&RootViewModel::openWebModeOneKeyTrigger, &RootViewModel::setOpenWebModeOneKeyTrigger,
            &RootViewModel::openWebModeOneKeyTriggerChanged};
}

ShortCutRow::TriggerSetting ShortCutRow::takeScreenshotTrigger()
{
    return {&RootViewModel::takeScreenshotOneKeyTrigger, &RootViewModel::setTakeScreenshotOneKeyTrigger,
            &RootViewModel::takeScreenshotOneKeyTriggerChanged};
}

ShortCutRow::TriggerSetting ShortCutRow::copyTextTrigger()
{
    return {&RootViewModel::copyTextOneKeyTrigger, &RootViewModel::setCopyTextOneKeyTrigger,
            &RootViewModel::copyTextOneKeyTriggerChanged};
}

QString ShortCutRow::triggerText(OneKeyTrigger trigger)
{
    // Command is Ctrl, Option is Alt and Control is Super on this desktop.
    switch (trigger) {
    case OneKeyTrigger::command:
        return tr("Left Ctrl / Double press");
    case OneKeyTrigger::control:
        return tr("Left Super / Double press");
    case OneKeyTrigger::option:
        return tr("Left Alt / Double press");
    case OneKeyTrigger::rightCommand:
        return tr("Right Ctrl / Double press");
    case OneKeyTrigger::rightOption:
        return tr("Right Alt / Double press");
    case OneKeyTrigger::rightControl:
        return tr("Right Super / Double press");
    }
    // Reached only for a value outside the enum's six members.
    return {};
}

QString ShortCutRow::triggerSymbol(OneKeyTrigger trigger)
{
    switch (trigger) {
    case OneKeyTrigger::command:
    case OneKeyTrigger::rightCommand:
        return QStringLiteral("keycap.ctrl");
    case OneKeyTrigger::control:
    case OneKeyTrigger::rightControl:
        return QStringLiteral("keycap.super");
    case OneKeyTrigger::option:
    case OneKeyTrigger::rightOption:
        return QStringLiteral("keycap.alt");
    }
    return {};
}

QIcon ShortCutRow::triggerIcon(OneKeyTrigger trigger)
{
    const QString symbol = triggerSymbol(trigger);
    QString label;
    // Decided by the symbol: anything other than the Ctrl and Super caps gets "Alt", including the
    // empty symbol of an unknown value.
    if (symbol == QStringLiteral("keycap.ctrl"))
        label = tr("Ctrl");
    else if (symbol == QStringLiteral("keycap.super"))
        label = tr("Super");
    else
        label = tr("Alt");
    return QIcon(new KeyCapIconEngine(symbol, label));
}

// Precondition: the name must be a named action that has a shortcut; the row's label and hint come
// from that action.
ShortCutRow* ShortCutRow::forAction(RootViewModel& root, RecordedShortcuts& shortcuts, const QString& actionName,
                                    TriggerSetting trigger, QWidget* parent)
{
    const NamedAction* action = namedAction(actionName);
    Q_ASSERT(action && action->hasShortcut());
    return new ShortCutRow(root, shortcuts, actionName, trigger, action->labelText(), action->settingsHintText(),
                           parent);
}

ShortCutRow::ShortCutRow(RootViewModel& root, RecordedShortcuts& shortcuts, const QString& shortcutName,
                         TriggerSetting trigger, const QString& name, const QString& description, QWidget* parent)
    : QWidget(parent), m_root(root), m_trigger(trigger), m_shortcutName(shortcutName), m_name(name),
      m_description(description)
{
    // Leading column: the name and the info button.
    m_label = new QWidget(this);
    auto* labelLayout = new QHBoxLayout(m_label);
    labelLayout->setContentsMargins(0, 0, 0, 0);
    // Plain text, so an action label is never read as markup.
    auto* nameLabel = new QLabel(name, m_label);
    nameLabel->setTextFormat(Qt::PlainText);
    labelLayout->addWidget(nameLabel, 0, Qt::AlignVCenter);
    m_infoButton = new QToolButton(m_label);
    m_infoButton->setObjectName(QStringLiteral("infoButton"));
    m_infoButton->setIcon(symbolIcon(QStringLiteral("info.circle")));
    m_infoButton->setAutoRaise(true);
    m_infoButton->setToolTip(tr("About %1").arg(name));
    m_infoButton->setAccessibleName(tr("About %1").arg(name));
    connect(m_infoButton, &QToolButton::clicked, this, &ShortCutRow::showDescription);
    labelLayout->addWidget(m_infoButton, 0, Qt::AlignVCenter);
    labelLayout->addStretch();

    // Trailing column: recorder, " or ", the one-key-trigger menu.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_recorder = new ShortcutRecorder(shortcuts, shortcutName, this);
    // Gives the recorder the row's label as its screen-reader name, in place of the one it builds
    // from the action.
    m_recorder->setActionName(name);
    layout->addWidget(m_recorder, 0, Qt::AlignVCenter);
    m_orLabel = new QLabel(tr(" or "), this);
    layout->addWidget(m_orLabel, 0, Qt::AlignVCenter);
    m_triggerMenu = new QComboBox(this);
    m_triggerMenu->setObjectName(QStringLiteral("oneKeyTrigger"));
    // At least as wide as the form asks; wider where the key's symbol and words need it.
    m_triggerMenu->setMinimumWidth(triggerMenuWidth);
    // Grows past the 180-pixel minimum when an entry's cap and text need more.
    m_triggerMenu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_triggerMenu->setAccessibleName(tr("%1 double press").arg(name));
    m_triggerMenu->setAccessibleDescription(triggerMenuDescription());
    // Screen readers on Linux name a combo box by its value and find what it is for in the
    // label it is labelled by: that label says which action the menu starts.
    auto* triggerLabel = new QLabel(tr("%1 double press").arg(name), this);
    triggerLabel->setBuddy(m_triggerMenu);
    triggerLabel->hide();
    // Index 0, with no data, is the no-trigger entry.
    m_triggerMenu->addItem(noTriggerText());
    // The key's cap beside each entry, and so in the menu's label too.
    m_triggerMenu->setIconSize(keyCapSize);
    for (OneKeyTrigger each : menuOrder)
        m_triggerMenu->addItem(triggerIcon(each), triggerText(each), QVariant::fromValue(static_cast<int>(each)));
    layout->addWidget(m_triggerMenu, 0, Qt::AlignVCenter);

    // Activated fires only on a user's choice, not on the setCurrentIndex in refreshTrigger; index
    // values of 0 or less all mean no trigger.
    connect(m_triggerMenu, &QComboBox::activated, this, [this](int index) {
        if (index <= 0)
            setOneKeyTrigger(std::nullopt);
        else
            setOneKeyTrigger(menuOrder.at(static_cast<size_t>(index - 1)));
    });
    // The signal comes from the chosen TriggerSetting, so each row follows only its own property.
    connect(&m_root, m_trigger.changed, this, &ShortCutRow::refreshTrigger);
    refreshTrigger();
}

std::optional<OneKeyTrigger> ShortCutRow::oneKeyTrigger() const
{
    // Calls the bound getter on the model through the pointer to member.
    return (m_root.*m_trigger.get)();
}

void ShortCutRow::setOneKeyTrigger(std::optional<OneKeyTrigger> trigger)
{
    (m_root.*m_trigger.set)(trigger);
    // Refreshing after the set keeps the menu on what the model actually holds, whether or not the
    // setter emits.
    refreshTrigger();
}

void ShortCutRow::setOneKeyTriggerAvailable(bool available, const QString& reason)
{
    m_triggerMenu->setEnabled(available);
    // " or " offers the menu as the other way: it greys with it.
    m_orLabel->setEnabled(available);
    // The tooltip carries the reason only while the menu is disabled.
    m_triggerMenu->setToolTip(available ? QString() : reason);
    m_triggerMenu->setAccessibleDescription(available || reason.isEmpty() ? triggerMenuDescription() : reason);
}

bool ShortCutRow::isOneKeyTriggerAvailable() const
{
    // isEnabled is also false while any ancestor widget is disabled.
    return m_triggerMenu->isEnabled();
}

void ShortCutRow::refreshTrigger()
{
    const std::optional<OneKeyTrigger> current = oneKeyTrigger();
    // Stays 0, the no-trigger entry, when nothing is set or the value is not in menuOrder.
    int index = 0;
    if (current) {
        for (size_t i = 0; i < menuOrder.size(); ++i) {
            if (menuOrder.at(i) == *current)
                index = static_cast<int>(i) + 1;
        }
    }
    // Blocks the menu's signals so that moving it to the model's value is not seen by the menu's
    // listeners as a new choice.
    const QSignalBlocker blocker(m_triggerMenu);
    m_triggerMenu->setCurrentIndex(index);
}

bool ShortCutRow::isDescriptionShown() const
{
    return m_popover && m_popover->isVisible();
}

void ShortCutRow::showDescription()
{
    // Built on the first request and kept; later requests only resize, move and show it.
    if (!m_popover) {
        // A popup window closes when the user clicks outside it or presses Escape.
        m_popover = new QFrame(this, Qt::Popup);
        m_popover->setObjectName(QStringLiteral("descriptionPopover"));
        m_popover->setFrameShape(QFrame::StyledPanel);
        // Kept alive on close, so the next request reuses it.
        m_popover->setAttribute(Qt::WA_DeleteOnClose, false);
        auto* layout = new QVBoxLayout(m_popover);
        layout->setContentsMargins(popoverInset, popoverInset, popoverInset, popoverInset);
        auto* text = new QLabel(m_description, m_popover);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        layout->addWidget(text);
        m_popover->setFixedWidth(popoverWidth);
        // The filter turns the popover's hiding into descriptionShownChanged(false).
        m_popover->installEventFilter(this);
    }
    m_popover->adjustSize();
    // Uses the height the wrapped text needs at 300 pixels when the layout reports one, otherwise
    // the size hint's height.
    m_popover->setFixedHeight(m_popover->heightForWidth(popoverWidth) > 0 ? m_popover->heightForWidth(popoverWidth)
                                                                          : m_popover->sizeHint().height());
    // Above the info button, its middle over the button, kept on the button's screen.
    const QPoint anchor = m_infoButton->mapToGlobal(QPoint(m_infoButton->width() / 2, 0));
    // E.g. with the anchor at (500, 200) and a popover 80 high, the popover goes to (350, 120).
    QPoint position(anchor.x() - popoverWidth / 2, anchor.y() - m_popover->height());
    if (const QScreen* screen = m_infoButton->screen()) {
        const QRect available = screen->availableGeometry();
        position.setX(
            std::clamp(position.x(), available.left(), std::max(available.left(), available.right() - popoverWidth)));
        // Without room above the button, it opens below the button instead.
        if (position.y() < available.top())
            position.setY(m_infoButton->mapToGlobal(QPoint(0, m_infoButton->height())).y());
    }
    m_popover->move(position);
    m_popover->show();
    Q_EMIT descriptionShownChanged(true);
}

bool ShortCutRow::eventFilter(QObject* watched, QEvent* event)
{
    // Any hide counts, whether from a click outside, Escape or a programmatic hide.
    if (watched == m_popover && event->type() == QEvent::Hide)
        Q_EMIT descriptionShownChanged(false);
    return QWidget::eventFilter(watched, event);
}
