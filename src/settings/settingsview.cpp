#include "settings/settingsview.h"

#include "app/rootviewmodel.h"
#include "settings/advancedtab.h"
#include "settings/assistantstab.h"
#include "settings/commandstab.h"
#include "settings/generaltab.h"
#include "settings/providerstab.h"
#include "settings/webmodesitestab.h"
#include "store/userdefaults.h"
#include "themes/symbols.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const char* const pageTabProperty = "settingsPageTab";

// A class of its own, so that Qt's look-up meets this name (and our factory) before the
// tool button's, whose interface is a check box.
class PageTabButton final : public QToolButton
{
    Q_OBJECT
public:
    using QToolButton::QToolButton;
};

// A tab button as a screen reader should meet it: a page tab, selected while its page shows,
// that a press opens (rather than a check box that is ticked).
class PageTabAccessible final : public QAccessibleWidget
{
public:
    explicit PageTabAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::PageTab) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return button()->text();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = false;
        state.checked = false;
        state.selectable = true;
        state.selected = button()->isChecked();
        return state;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override
    {
        if (action == pressAction())
            button()->click();
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* pageTabsFactory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (widget->property(pageTabProperty).toBool()) {
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            return new PageTabAccessible(button);
        return new QAccessibleWidget(widget, QAccessible::PageTabList);
    }
    return nullptr;
}

// Marks `widget` as the tab list or one of its tabs. An interface Qt already made for it (when
// a screen reader was listening as the widget was made) is dropped, so the next look-up meets
// the page tab.
void exposeAsPageTab(QWidget* widget)
{
    widget->setProperty(pageTabProperty, true);
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
    const QAccessible::Role wanted =
        qobject_cast<QAbstractButton*>(widget) ? QAccessible::PageTab : QAccessible::PageTabList;
    if (made && made->role() != wanted)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace

SettingsView::SettingsView(RootViewModel& root, RecordedShortcuts& shortcuts, QWidget* parent)
    : QWidget(parent), m_root(root)
{
    setWindowTitle(tr("Quorvelin Settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Toolbar-style tabs, a symbol above each label, the way settings windows show their pages;
    // six of them fit the 600-pixel width where a row of tab-bar tabs would not.
    static const bool pageTabsExposed = [] {
        QAccessible::installFactory(pageTabsFactory);
        return true;
    }();
    Q_UNUSED(pageTabsExposed)
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("tabButtons"));
    exposeAsPageTab(bar);
    bar->setAccessibleName(tr("Settings pages"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(6, 6, 6, 4);
    barLayout->setSpacing(2);
    barLayout->addStretch();
    m_tabButtons = new QButtonGroup(this);
    m_tabButtons->setExclusive(true);
    layout->addWidget(bar);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    m_tabs = new QStackedWidget(this);
    layout->addWidget(m_tabs);

    m_general = new GeneralTab(root, shortcuts, m_tabs);
    m_providers = new ProvidersTab(root, true, m_tabs);
    m_commands = new CommandsTab(root, shortcuts, m_tabs);
    m_assistants = new AssistantsTab(root, m_tabs);
    m_webModeSites = new WebModeSitesTab(root, m_tabs);
    m_advanced = new AdvancedTab(root, shortcuts, m_tabs);

    struct Page
    {
        QWidget* widget;
        const char* label;
        const char* symbol;
        bool listTab;
    };
    const Page pages[] = {
        {m_general, QT_TR_NOOP("General"), "slider.horizontal.3", false},
        {m_providers, QT_TR_NOOP("Providers"), "storefront.fill", true},
        {m_commands, QT_TR_NOOP("Commands"), "command", true},
        {m_assistants, QT_TR_NOOP("Assistants"), "brain.head.profile", true},
        {m_webModeSites, QT_TR_NOOP("Web Mode"), "globe.europe.africa.fill", true},
        {m_advanced, QT_TR_NOOP("Advanced"), "gearshape.2", false},
    };
    for (const Page& page : pages) {
        page.widget->setFixedWidth(tabWidth);
        page.widget->setProperty("listTab", page.listTab);
        const QIcon icon = symbolIcon(QString::fromLatin1(page.symbol));
        const int index = m_tabs->addWidget(page.widget);
        auto* button = new PageTabButton(bar);
        button->setText(tr(page.label));
        button->setIcon(icon);
        button->setIconSize(QSize(20, 20));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::TabFocus);
        exposeAsPageTab(button);
        m_tabButtons->addButton(button, index);
        barLayout->addWidget(button);
    }
    barLayout->addStretch();
    m_tabs->setCurrentIndex(general);
    m_tabButtons->button(general)->setChecked(true);
    connect(m_tabButtons, &QButtonGroup::idClicked, m_tabs, &QStackedWidget::setCurrentIndex);
    connect(m_tabs, &QStackedWidget::currentChanged, this, [this](int index) {
        if (QAbstractButton* button = m_tabButtons->button(index))
            button->setChecked(true);
        fitToCurrentTab();
        Q_EMIT selectionChanged(index);
    });
    fitToCurrentTab();

    // Ctrl+Tab and Ctrl+Page Down go to the next page, with Shift or Page Up to the one before,
    // round the ends, as in every tabbed window.
    const auto stepPage = [this](int step) {
        const int count = m_tabs->count();
        setSelection((m_tabs->currentIndex() + step + count) % count);
    };
    auto* next = new QShortcut(this);
    next->setKeys({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)});
    next->setContext(Qt::WidgetWithChildrenShortcut);
    connect(next, &QShortcut::activated, this, [stepPage] { stepPage(1); });
    auto* previous = new QShortcut(this);
    previous->setKeys({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)});
    previous->setContext(Qt::WidgetWithChildrenShortcut);
    connect(previous, &QShortcut::activated, this, [stepPage] { stepPage(-1); });
}

int SettingsView::selection() const
{
    return m_tabs->currentIndex();
}

void SettingsView::setSelection(int tab)
{
    m_tabs->setCurrentIndex(tab);
}

QWidget* SettingsView::tab(Tab which) const
{
    return m_tabs->widget(which);
}

void SettingsView::setDesktopInputSeen(bool seen)
{
    m_desktopInputSeen = seen;
    m_general->setDesktopInputSeen(seen);
    m_advanced->setDesktopInputSeen(seen);
    // The notes take lines of their own.
    fitToCurrentTab();
}

bool SettingsView::showPreview() const
{
    const QVariant stored = m_root.defaultsStore().userDefaults().object(QStringLiteral("showPreview"));
    return stored.metaType().id() == QMetaType::Bool ? stored.toBool() : true;
}

void SettingsView::fitToCurrentTab()
{
    // The hidden pages do not count, so General and Advanced are as tall as their form while the
    // list tabs keep their minimum height.
    for (int i = 0; i < m_tabs->count(); ++i) {
        QWidget* page = m_tabs->widget(i);
        const bool current = i == m_tabs->currentIndex();
        const bool listTab = page->property("listTab").toBool();
        page->setSizePolicy(QSizePolicy::Fixed,
                            current ? (listTab ? QSizePolicy::Expanding : QSizePolicy::Fixed) : QSizePolicy::Ignored);
        page->setMinimumHeight(current && listTab ? listTabMinimumHeight : 0);
        page->updateGeometry();
    }
    m_tabs->updateGeometry();
    if (isWindow() && isVisible() && !isMaximized() && !isFullScreen())
        adjustSize();
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    if (m_openOnGeneral) {
        m_openOnGeneral = false;
        setSelection(general);
    }
    fitToCurrentTab();
    focus();
}

void SettingsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Closed (not merely minimised, nor mapped anew to come back): the next opening starts on
    // General again.
    if (!event->spontaneous() && !window()->isVisible() && !FocusableWindow::isMappedAnew(window()))
        m_openOnGeneral = true;
}

#include "settingsview.moc"
