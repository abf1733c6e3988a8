/*
 * A searchable command palette drawn over a host widget. ActionsView keeps the full list of
 * actions, filters and orders it by the search field's text (by title when the query is blank, by
 * fuzzy score otherwise) and hands the rows to ActionsList, which paints them; the highlight is an
 * index into that filtered list. SearchField keeps the navigation keys, so keyboard focus stays in
 * the field while the rows are walked. The accessibility classes expose the painted rows to screen
 * readers as list items and announce the highlight as it moves. ActionsViewModifier covers the
 * host, places the palette at its bottom right, and shows or hides it by following the
 * dismissActionsPane flag of RunPanelFlags.
 */
#include "panels/actionsview.h"

#include "app/rootviewmodel.h"
#include "panels/panelstyle.h"
#include "panels/runpanelflags.h"
#include "providers/fuzzymatch.h"
#include "themes/appearance.h"
#include "themes/symbols.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace panels_detail {

// The rows of the palette, drawn in one widget: a row per filtered entry, the highlighted one
// on the accent colour. The pointer over a row highlights it; a click runs it.
class ActionsList : public QWidget
{
public:
    // Mouse tracking makes moves without a pressed button arrive, so hovering highlights a row.
    explicit ActionsList(ActionsView* palette) : QWidget(palette), m_palette(palette)
    {
        setObjectName(QStringLiteral("actionsList"));
        setMouseTracking(true);
    }

    // The height fits every row plus 10 pixels: four rows take 4 × rowHeight + 10; the scroll area
    // around the list limits what shows.
    void setRows(QList<ActionsView::Action> rows)
    {
        m_rows = std::move(rows);
        setFixedHeight(int(m_rows.size()) * ActionsView::rowHeight + 10);
        update();
        // A reader is told the children changed, so it asks for the rows again.
        if (QAccessible::isActive()) {
            QAccessibleEvent changed(this, QAccessible::ObjectReorder);
            QAccessible::updateAccessibility(&changed);
        }
    }

    [[nodiscard]] const QList<ActionsView::Action>& rows() const { return m_rows; }
    [[nodiscard]] ActionsView* actionsView() const { return m_palette; }
    [[nodiscard]] QRect rowRect(int row) const
    {
        return {0, row * ActionsView::rowHeight, width(), ActionsView::rowHeight};
    }

    // Only the y coordinate counts. The y >= 0 test is needed because integer division truncates:
    // y = -5 would give row 0.
    [[nodiscard]] int rowAt(const QPoint& position) const
    {
        const int row = position.y() / ActionsView::rowHeight;
        return position.y() >= 0 && row < m_rows.size() ? row : -1;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& colours = palette();
        for (int i = 0; i < m_rows.size(); ++i) {
            const ActionsView::Action& row = m_rows.at(i);
            const QRect rect(0, i * ActionsView::rowHeight, width(), ActionsView::rowHeight);
            // The highlight is read from the palette on each paint, so moveHighlight only has to
            // call update().
            const bool focused = i == m_palette->focusedIndex();
            if (focused) {
                QPainterPath path;
                path.addRoundedRect(QRectF(rect), 5, 5);
                painter.fillPath(path, colours.color(QPalette::Highlight));
            }
            // A disabled row uses the palette's Disabled colours, also when highlighted.
            const QPalette::ColorGroup group = row.enabled() ? QPalette::Active : QPalette::Disabled;
            const QColor text = colours.color(group, focused ? QPalette::HighlightedText : QPalette::WindowText);
            const QRect content = rect.adjusted(10, 5, -10, -5);
            const QSize iconSize(15, 15);
            if (!row.iconName.isEmpty()) {
                // The 15 by 15 icon is centred vertically on the row.
                const QImage icon = symbolImage(row.iconName, text, iconSize, devicePixelRatioF());
                painter.drawImage(QRect(QPoint(content.left(), rect.center().y() - 7), iconSize), icon);
            }
            // The text starts after the icon's 15 pixels and a 6-pixel gap, whether or not an icon
            // is drawn.
            QRect textRect = content.adjusted(15 + 6, 0, 0, 0);
            painter.setPen(text);
            if (row.shortcutHint) {
                // A hint is a label to read: the highlight's own text colour on the highlighted
                // row, the secondary text colour elsewhere.
                painter.setPen(focused ? text : PanelStyle::secondary(colours));
                // The hint is drawn right-aligned, then the title's rectangle shrinks by its width
                // plus 6 pixels, so a long title is cut off before reaching it.
                const int hintWidth = fontMetrics().horizontalAdvance(*row.shortcutHint);
                painter.drawText(textRect, Qt::AlignRight | Qt::AlignVCenter, *row.shortcutHint);
                textRect.setRight(textRect.right() - hintWidth - 6);
                painter.setPen(text);
            }
            // Titles wider than the space left end with an ellipsis.
            painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                             fontMetrics().elidedText(row.title, Qt::ElideRight, textRect.width()));
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Positions below the last row give -1 and leave the highlight as it is.
        if (const int row = rowAt(event->position().toPoint()); row >= 0)
            m_palette->setFocusedIndex(row);
    }

    // Only the left button runs a row: it is highlighted first, because performFocusedAction runs
    // the highlighted entry.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        if (const int row = rowAt(event->position().toPoint()); row >= 0) {
            m_palette->setFocusedIndex(row);
            m_palette->performFocusedAction();
        }
    }

private:
    ActionsView* m_palette;
    QList<ActionsView::Action> m_rows;
};

// A row of the palette as a screen reader meets it: a list item named by its title, its keys as
// the description, selected while highlighted. Rows are drawn, not widgets, so each is an
// interface of its own, made when asked for and valid while the entry it was made for (its
// title) stays at its place: another entry there is another object to the reader, which it
// reads afresh when told of it (a reader passes over news of the object it is already on).
class ActionRowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    // The title is taken at creation; a row past the end gives a default entry's title.
    ActionRowAccessible(ActionsList* list, int row) : m_list(list), m_row(row), m_title(list->rows().value(row).title)
    {}

    // Example: a search puts "Paste" where "Copy" was at row 0; the interface made for "Copy" is
    // no longer valid, and a fresh one is made for the new entry.
    bool isValid() const override
    {
        return m_list && m_row < m_list->rows().size() && m_list->rows().at(m_row).title == m_title;
    }
    // Rows are painted, not objects, so there is no QObject behind this interface.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_list.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const ActionsView::Action& action = m_list->rows().at(m_row);
        switch (t) {
        case QAccessible::Name:
            return action.title;
        case QAccessible::Description:
            return action.shortcutHint.value_or(QString());
        default:
            return {};
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        // A row counts as selected while it is the palette's highlighted one.
        state.selected = m_row == m_list->actionsView()->focusedIndex();
        state.disabled = !m_list->rows().at(m_row).enabled();
        // Offscreen when the row lies outside the part of the list the scroll area shows.
        const QRect visible = m_list->visibleRegion().boundingRect();
        state.offscreen = !visible.intersects(m_list->rowRect(m_row));
        state.invisible = !m_list->isVisible();
        return state;
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect row = m_list->rowRect(m_row);
        // Readers want screen coordinates, so the row's top-left is mapped to global.
        return {m_list->mapToGlobal(row.topLeft()), row.size()};
    }

    // Only the action interface is offered besides this one.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    // Pressing a row from a reader works like a click: highlight, then run.
    void doAction(const QString& name) override
    {
        if (name != pressAction() || !isValid())
            return;
        m_list->actionsView()->setFocusedIndex(m_row);
        m_list->actionsView()->performFocusedAction();
    }

private:
    QPointer<ActionsList> m_list;
    int m_row;
    QString m_title;
};

// The palette's list: its rows as children. A row's interface is kept while its entry stays at
// its place.
class ActionsListAccessible final : public QAccessibleWidget
{
public:
    explicit ActionsListAccessible(ActionsList* list) : QAccessibleWidget(list, QAccessible::List) {}
    // The row interfaces this list registered are deleted with it.
    ~ActionsListAccessible() override { forgetRows(); }

    int childCount() const override { return int(list()->rows().size()); }
    // A row interface is made once and reused while it stays valid; the QHash is mutable because
    // Qt asks for children through const methods.
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (const auto kept = m_rows.constFind(index); kept != m_rows.cend()) {
            QAccessibleInterface* row = QAccessible::accessibleInterface(kept.value());
            if (row && row->isValid())
                return row;
            // Another entry came to this place.
            QAccessible::deleteAccessibleInterface(kept.value());
            m_rows.erase(kept);
        }
        // Registered with Qt, which owns it from here; only its id is kept.
        auto* row = new ActionRowAccessible(list(), index);
        QAccessible::registerAccessibleInterface(row);
        m_rows.insert(index, QAccessible::uniqueId(row));
        return row;
    }
    // Only rows handed out by child() are found; any other interface gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The reader gives screen coordinates; they are mapped into the list before rowAt.
        const int row = list()->rowAt(list()->mapFromGlobal(QPoint(x, y)));
        return row >= 0 ? child(row) : nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return ActionsView::tr("Actions");
        return QAccessibleWidget::text(t);
    }

private:
    void forgetRows()
    {
        for (const QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
        m_rows.clear();
    }
    [[nodiscard]] ActionsList* list() const { return static_cast<ActionsList*>(widget()); }

    mutable QHash<int, QAccessible::Id> m_rows;
};

// Serves only ActionsList widgets; for any other object it returns null, so Qt looks elsewhere.
QAccessibleInterface* actionsListFactory(const QString& key, QObject* object)
{
    if (key == QLatin1String("QWidget")) {
        if (auto* list = dynamic_cast<ActionsList*>(object))
            return new ActionsListAccessible(list);
    }
    return nullptr;
}

} // namespace panels_detail

namespace {

// The search field keeps Escape, Up, Down and Return for the palette, ahead of any shortcut
// of the window that hosts it.
class SearchField : public QLineEdit
{
public:
    explicit SearchField(ActionsView* palette) : QLineEdit(palette), m_palette(palette) {}

protected:
    bool event(QEvent* event) override
    {
        // Accepting the override makes Qt deliver the key to this field as a key press instead of
        // firing a window shortcut.
        if (event->type() == QEvent::ShortcutOverride) {
            if (ownsKey(static_cast<QKeyEvent*>(event))) {
                event->accept();
                return true;
            }
        }
        return QLineEdit::event(event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        // Keys the palette does not use edit the text as usual.
        if (!ownsKey(event)) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        switch (event->key()) {
        case Qt::Key_Escape:
            m_palette->handleEscape();
            break;
        case Qt::Key_Down:
            m_palette->moveDown();
            break;
        case Qt::Key_Up:
            m_palette->moveUp();
            break;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            break; // focus stays in the palette while it is open
        // Return and Enter arrive here and run the highlighted row.
        default:
            m_palette->performFocusedAction();
            break;
        }
        event->accept();
    }

    // Returning false keeps keyboard focus from leaving the field.
    bool focusNextPrevChild(bool) override { return false; }

private:
    static bool ownsKey(const QKeyEvent* event)
    {
        // The keypad flag is dropped so the keypad's Enter counts; with any other modifier, such
        // as Shift+Up, the key goes to the line edit.
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return modifiers == Qt::NoModifier;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // Tab and Backtab are kept whatever the modifiers.
            return true;
        default:
            return false;
        }
    }

    ActionsView* m_palette;
};

// Titles ordered by their Unicode scalar values after canonical composition.
bool titleLess(const QString& a, const QString& b)
{
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    // The order is case-sensitive: "Zoom" sorts before "apple", since 'Z' is U+005A and 'a' is
    // U+0061.
    return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
}

} // namespace

ActionsView::ActionsView(QWidget* parent) : QWidget(parent)
{
    // The static runs the installation once per process, at the first palette made.
    static const bool rowsExposed = [] {
        QAccessible::installFactory(panels_detail::actionsListFactory);
        return true;
    }();
    Q_UNUSED(rowsExposed)
    setObjectName(QStringLiteral("actionsView"));
    setFixedWidth(paletteWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(0);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows are walked from the search field: the frame around them is no stop of its own (a
    // nameless one to a screen reader, and a click on a row would take the keys from the search).
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Named for a screen reader, which lists them whether they show or not.
    m_scroll->verticalScrollBar()->setAccessibleName(tr("Scroll the actions"));
    m_scroll->horizontalScrollBar()->setAccessibleName(tr("Scroll the actions sideways"));
    m_list = new panels_detail::ActionsList(this);
    m_list->setAutoFillBackground(false);
    m_scroll->setWidget(m_list);
    auto* listBox = new QVBoxLayout;
    listBox->setContentsMargins(5, 0, 5, 0);
    listBox->addWidget(m_scroll);
    layout->addLayout(listBox);

    m_noResult = new QLabel(tr("No result"), this);
    m_noResult->setAlignment(Qt::AlignCenter);
    m_noResult->setForegroundRole(QPalette::PlaceholderText);
    m_noResult->setContentsMargins(0, 0, 0, 20);
    layout->addWidget(m_noResult);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    layout->addWidget(divider);
    layout->addSpacing(10);

    m_search = new SearchField(this);
    m_search->setObjectName(QStringLiteral("actionsSearchField"));
    m_search->setPlaceholderText(tr("Search actions"));
    m_search->setAccessibleName(tr("Search actions"));
    m_search->setFrame(false);
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette fieldColours = m_search->palette();
    fieldColours.setColor(QPalette::Base, Qt::transparent);
    m_search->setPalette(fieldColours);
    auto* searchBox = new QHBoxLayout;
    searchBox->setContentsMargins(15, 0, 15, 0);
    searchBox->addWidget(m_search);
    layout->addLayout(searchBox);

    // Every edit of the query moves the highlight to the first row; the modifier listens to
    // queryChanged to place the palette again.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        // A new search starts at the top.
        showRows(0);
        Q_EMIT queryChanged(text);
    });

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(15);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, 128));
    setGraphicsEffect(shadow);
    // Shows the rows at once, keeping the initial highlight index.
    refresh();
}

ActionsView::~ActionsView() = default;

void ActionsView::setActions(const QList<Action>& actions)
{
    // The highlight keeps its index in the new list.
    m_actions = actions;
    refresh();
}

QString ActionsView::query() const
{
    return m_search->text();
}

void ActionsView::setQuery(const QString& query)
{
    // QLineEdit signals only when the text differs, so the same query again leaves the rows alone.
    m_search->setText(query);
}

void ActionsView::setFocusedIndex(int index)
{
    // An unchanged index is neither moved nor announced again.
    if (m_focusedIndex == index)
        return;
    moveHighlight(index);
    announceHighlight();
}

void ActionsView::moveHighlight(int index)
{
    // Moves and scrolls without telling a reader; showRows calls this and announces only when
    // needed.
    if (m_focusedIndex == index)
        return;
    m_focusedIndex = index;
    Q_EMIT focusedIndexChanged(index);
    // Scrolls so the row's middle shows with rowHeight of margin above and below; -1 scrolls
    // nothing.
    if (index >= 0)
        m_scroll->ensureVisible(0, index * rowHeight + rowHeight / 2, 0, rowHeight);
    m_list->update();
}

std::optional<QString> ActionsView::highlightedTitle() const
{
    // Read from the rows shown, not from the full list.
    const QList<Action>& rows = m_list->rows();
    if (m_focusedIndex < 0 || m_focusedIndex >= rows.size())
        return std::nullopt;
    return rows.at(m_focusedIndex).title;
}

void ActionsView::announceHighlight()
{
    // The keys stay in the search field; a screen reader follows the highlighted row.
    if (!QAccessible::isActive() || !isVisible())
        return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(m_list);
    // With no highlight, child(-1) gives null and nothing is announced.
    if (QAccessibleInterface* row = list ? list->child(m_focusedIndex) : nullptr) {
        QAccessibleEvent selected(row, QAccessible::Selection);
        QAccessible::updateAccessibility(&selected);
        // Selection first, then Focus, so the reader moves onto the row while keys stay in the
        // search field.
        QAccessibleEvent focused(row, QAccessible::Focus);
        QAccessible::updateAccessibility(&focused);
    }
}

QList<qsizetype> ActionsView::filteredIndexes() const
{
    QList<qsizetype> indexes;
    const QString raw = query();
    // A blank or whitespace-only query lists every action by title, minus those that only show
    // when searched for.
    if (raw.trimmed().isEmpty()) {
        for (qsizetype i = 0; i < m_actions.size(); ++i)
            indexes.append(i);
        // Stable, so entries with equal titles keep their order in the list.
        std::stable_sort(indexes.begin(), indexes.end(), [this](qsizetype a, qsizetype b) {
            return titleLess(m_actions.at(a).title, m_actions.at(b).title);
        });
        indexes.removeIf([this](qsizetype i) { return m_actions.at(i).onlyVisibleOnSearch; });
        return indexes;
    }
    // Matching ignores case; the query is not trimmed, so its spaces take part.
    const QString lowered = raw.toLower();
    QList<std::pair<qsizetype, int>> scored;
    for (qsizetype i = 0; i < m_actions.size(); ++i) {
        // An action without a score is left out; those shown only on search are included here.
        if (const std::optional<int> score = fuzzyMatchScore(lowered, m_actions.at(i).title.toLower()))
            scored.append({i, *score});
    }
    // Highest score first; ties keep the order of the full list.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& entry : std::as_const(scored))
        indexes.append(entry.first);
    return indexes;
}

QList<ActionsView::Action> ActionsView::filteredActions() const
{
    QList<Action> result;
    // Filtered again on each call, so it always matches the current query and actions.
    for (const qsizetype i : filteredIndexes())
        result.append(m_actions.at(i));
    return result;
}

void ActionsView::performFocusedAction()
{
    const QList<Action> list = filteredActions();
    // An out-of-range or disabled highlight does nothing, and the palette stays open.
    if (m_focusedIndex < 0 || m_focusedIndex >= list.size() || !list.at(m_focusedIndex).enabled())
        return;
    // The entry may close or rebuild the panel: keep its callback alive while it runs.
    const std::function<void()> action = list.at(m_focusedIndex).action;
    if (action)
        action();
    // The palette asks to close after the action, also for an entry without a callback.
    Q_EMIT dismissRequested();
}

void ActionsView::handleEscape()
{
    // The first Escape clears the query, the next closes; a whitespace-only query closes at once.
    if (!query().trimmed().isEmpty())
        setQuery(QString());
    else
        Q_EMIT dismissRequested();
}

void ActionsView::moveDown()
{
    // Example: with 3 rows and row 2 highlighted, min(2, 3) stays on 2; an empty list gives -1.
    setFocusedIndex(std::min(int(filteredIndexes().size()) - 1, m_focusedIndex + 1));
}

void ActionsView::moveUp()
{
    // Stops at the first row; from no highlight, max(-2, 0) moves to row 0.
    setFocusedIndex(std::max(m_focusedIndex - 1, 0));
}

int ActionsView::listHeight() const
{
    // Rows beyond maxListHeight scroll.
    return std::min(maxListHeight, int(filteredIndexes().size()) * rowHeight + 10);
}

bool ActionsView::showsNoResult() const
{
    // isHidden reflects the label's own state, so the answer holds even while the palette is not
    // shown.
    return !m_noResult->isHidden();
}

void ActionsView::startOver()
{
    // Clearing signals only when text was present, so the explicit showRows(0) covers an already
    // empty field.
    m_search->clear();
    showRows(0);
    m_search->setFocus(Qt::PopupFocusReason);
}

void ActionsView::refresh()
{
    showRows(m_focusedIndex);
}

void ActionsView::showRows(int highlighted)
{
    // The row a screen reader last heard of, to tell whether another one lies under the
    // highlight now: the index alone stays 0 while a search changes what row 0 is.
    const std::optional<QString> heard = highlightedTitle();
    // Example: row 0 shows "Copy" for the query "co"; typing more puts "Paste" at row 0, so the
    // index stays 0, the title differs, and the new row is announced.
    const int heardIndex = m_focusedIndex;
    const QList<Action> rows = filteredActions();
    m_noResult->setVisible(rows.isEmpty());
    m_list->setRows(rows);
    // The scroll area takes the new list height before the palette resizes to fit it.
    m_scroll->setFixedHeight(listHeight());
    adjustSize();
    update();
    moveHighlight(highlighted);
    if (m_focusedIndex != heardIndex || highlightedTitle() != heard)
        announceHighlight();
}

void ActionsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Inset by half a pixel so the one-pixel outline falls on whole pixels.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    QColor fill = palette().color(QPalette::Window);
    // The fill is slightly translucent, so the host shows faintly through.
    fill.setAlphaF(0.92F);
    painter.fillPath(path, fill);
    QColor outline = palette().color(QPalette::Mid);
    outline.setAlphaF(0.6F);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(path);
}

// ---- ActionsViewModifier

ActionsViewModifier::ActionsViewModifier(QWidget* host, RootViewModel& root, RunPanelFlags& flags)
    : QWidget(host), m_root(root), m_flags(flags), m_host(host)
{
    setObjectName(QStringLiteral("actionsViewModifier"));
    // The overlay covers the whole host without painting a background of its own; only the palette
    // shows.
    setAttribute(Qt::WA_NoSystemBackground);
    m_view = new ActionsView(this);
    // The host's resizes and layout changes place the palette again.
    host->installEventFilter(this);
    // Dismissal only sets the flag; follow() then hides the overlay.
    connect(m_view, &ActionsView::dismissRequested, this, [this] { m_flags.setDismissActionsPane(true); });
    connect(m_view, &ActionsView::queryChanged, this, &ActionsViewModifier::place);
    connect(&m_flags, &RunPanelFlags::dismissActionsPaneChanged, this, &ActionsViewModifier::follow);
    connect(&m_root, &RootViewModel::appearanceChanged, this, &ActionsViewModifier::applyAppearance);
    applyAppearance();
    setVisible(false);
    // Starts in the state the flag already has.
    follow(m_flags.dismissActionsPane());
}

void ActionsViewModifier::setActions(const QList<ActionsView::Action>& actions)
{
    m_view->setActions(actions);
    place();
}

void ActionsViewModifier::follow(bool dismissed)
{
    if (dismissed) {
        hide();
        return;
    }
    // Each opening starts with an empty query and the first row highlighted, above the host's
    // other children, with focus in the search field.
    m_view->startOver();
    place();
    raise();
    show();
    m_view->searchField()->setFocus(Qt::PopupFocusReason);
}

void ActionsViewModifier::applyAppearance()
{
    switch (m_root.appearance()) {
    case Appearance::light:
        m_view->setPalette(AppearanceController::lightPalette());
        break;
    case Appearance::dark:
        m_view->setPalette(AppearanceController::darkPalette());
        break;
    case Appearance::automatic:
        // Automatic takes the default palette, which follows the system.
        m_view->setPalette(QPalette());
        break;
    }
}

void ActionsViewModifier::place()
{
    // The host is held by a pointer that may be empty; then nothing is placed.
    if (!m_host)
        return;
    setGeometry(m_host->rect());
    m_view->adjustSize();
    const QSize size(ActionsView::paletteWidth, m_view->sizeHint().height());
    // Example: a host of 800 by 600 puts a palette W wide and H high at (790 − W, 560 − H): 10
    // pixels from the right and 40 from the bottom.
    m_view->setGeometry(QRect(QPoint(width() - 10 - size.width(), height() - 40 - size.height()), size));
}

bool ActionsViewModifier::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        place();
        // Kept above siblings that may have been raised over it.
        if (isVisible())
            raise();
    }
    return QWidget::eventFilter(watched, event);
}

void ActionsViewModifier::mousePressEvent(QMouseEvent* event)
{
    // A click beside the palette closes it and goes no further.
    event->accept();
    // Clicks on the palette itself go to its own widgets; only clicks beside it reach the overlay.
    m_flags.setDismissActionsPane(true);
}
