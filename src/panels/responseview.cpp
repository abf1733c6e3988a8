#include "panels/responseview.h"

#include "app/modelreferences.h"
#include "app/rootviewmodel.h"
#include "panels/answerannouncer.h"
#include "panels/focusring.h"
#include "panels/hoveringviewmodifier.h"
#include "panels/markdownview.h"
#include "panels/panelstyle.h"
#include "platform/clipboardaccess.h"
#include "store/userdefaultsstore.h"
#include "themes/appearance.h"
#include "themes/messageview.h"
#include "themes/symbols.h"
#include "themes/themepreference.h"

#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSlider>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <cmath>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Room kept beside a bubble, so that requests and answers stay apart at a glance.
constexpr int bubbleSideRoom = 40;
constexpr int contextEditorMaximumHeight = 200;
// How much context text the editor shows whole and editable. The plain-text editor lays out only
// the lines in view, but each of them whole, and again at every keystroke in it; a stretch where a
// line may not break (a minified file, a long hash) costs far more than its length. Within these
// limits showing the text or typing in it took the main thread at most about 40 ms on a busy
// machine; at twice them, up to 85 to 110 ms. Beyond them only the start of the text is shown,
// read only.
constexpr qsizetype contextWholeLength = 500000;
constexpr qsizetype contextWholeLine = 10000;
constexpr qsizetype contextWholeUnbroken = 5000;
// How much of the start such a text shows.
constexpr qsizetype contextPreviewLength = 100000;
constexpr int sliderSteps = 1000;

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The size the context's image is sent at, beside its scale. A screen reader hears what the
// numbers are.
void showSentSize(QLabel& label, QSize size)
{
    const QString text = QLocale().toString(size.width()) + QStringLiteral(" x ") + QLocale().toString(size.height());
    label.setText(text);
    label.setAccessibleName(ResponseView::tr("Image size: %1").arg(text));
}

// A label that is as wide as its text up to its maximum width, and then wraps.
class RequestLabel : public QLabel
{
public:
    explicit RequestLabel(const QString& text, QWidget* parent = nullptr) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setText(text);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    [[nodiscard]] QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        const int natural = metrics.boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), 0, text()).width() + 1;
        const int width = qMin(natural, maximumWidth());
        return {width, heightForWidth(width)};
    }
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
};

// The context's image, filling the width it is given with its proportions kept, in a rounded frame.
class ImagePreview : public QWidget
{
public:
    explicit ImagePreview(QWidget* parent = nullptr) : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void setImage(const QImage& image)
    {
        m_image = image;
        updateGeometry();
        update();
    }
    [[nodiscard]] const QImage& image() const { return m_image; }
    [[nodiscard]] bool hasHeightForWidth() const override { return !m_image.isNull(); }
    [[nodiscard]] int heightForWidth(int width) const override
    {
        if (m_image.isNull() || m_image.width() == 0)
            return 0;
        return int(std::lround(double(width) * m_image.height() / m_image.width()));
    }
    [[nodiscard]] QSize sizeHint() const override { return {200, heightForWidth(200)}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF target(0, 0, width(), heightForWidth(width()));
        QPainterPath clip;
        clip.addRoundedRect(target, 10, 10);
        painter.setClipPath(clip);
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

// The context text: grows with its text up to a limit, then scrolls.
class ContextEditor : public QPlainTextEdit
{
public:
    explicit ContextEditor(QWidget* parent = nullptr) : QPlainTextEdit(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                &ContextEditor::refreshHeight);
        refreshHeight();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QPlainTextEdit::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            refreshHeight();
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QPlainTextEdit::resizeEvent(event);
        refreshHeight();
    }

private:
    void refreshHeight()
    {
        // The plain-text layout counts lines (wrapped ones included once laid out).
        const qreal lines = qMax<qreal>(1, document()->documentLayout()->documentSize().height());
        const QMargins margins = contentsMargins();
        const int natural = int(std::ceil(lines * fontMetrics().lineSpacing())) +
                            int(std::ceil(2 * document()->documentMargin())) + margins.top() + margins.bottom() + 1;
        const bool capped = natural > contextEditorMaximumHeight;
        setVerticalScrollBarPolicy(capped ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        setFixedHeight(qMin(natural, contextEditorMaximumHeight));
    }
};

} // namespace

// The rows of the earlier exchanges, newest first, placed by hand. A layout measures every row
// again and moves every shown row, each repainted, whenever one is added, so that each turn of a
// long conversation cost more than the one before. Here a row is measured when it comes and when
// its size may have changed, and only the rows in or near the visible part of the scroll area are
// shown and placed: the others wait hidden and are placed and shown as they scroll into view.
//
// Nothing a turn does walks the rows. They are kept oldest first, so that a new exchange goes at
// the end and no row's index changes, with their heights summed in a Fenwick tree: a row's offset
// is the height of the rows newer than it, and the rows in view are found by a search of the
// sums, each in a number of steps that grows with the logarithm of the conversation's length.
class HistoryStack : public QWidget
{
public:
    explicit HistoryStack(QScrollArea& scroll, QWidget* parent = nullptr) : QWidget(parent), m_scroll(scroll)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        connect(m_scroll.verticalScrollBar(), &QScrollBar::valueChanged, this, &HistoryStack::reveal);
    }

    // Newest first; the rows are children of this widget. Rows kept from before keep their
    // measured height.
    void setRows(const QList<HistoryRow*>& rows)
    {
        QHash<const HistoryRow*, int> heights;
        heights.reserve(qsizetype(m_slots.size()));
        for (const Slot& slot : m_slots)
            heights.insert(slot.row, slot.height);
        m_slots.clear();
        m_slots.reserve(size_t(rows.size()));
        m_index.clear();
        m_unmeasured.clear();
        for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
            const int height = heights.value(*it, -1);
            if (height < 0)
                m_unmeasured.push_back(m_slots.size());
            m_index.insert(*it, m_slots.size());
            m_slots.push_back({*it, height});
        }
        QSet<HistoryRow*> shown;
        for (HistoryRow* row : std::as_const(m_shown)) {
            if (m_index.contains(row))
                shown.insert(row);
        }
        m_shown = shown;
        rebuildSums();
        place();
    }

    // A newer exchange than every row so far: it goes on top.
    void prepend(HistoryRow* row)
    {
        m_index.insert(row, m_slots.size());
        m_unmeasured.push_back(m_slots.size());
        m_slots.push_back({row, -1});
        appendSum(0);
        place();
    }

    // Every row measured again at the next pass, shown or not: a hidden row does not report a
    // change inside it (a theme's insets, a font, the width of the bubbles).
    void remeasure()
    {
        m_stale = true;
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    }

    [[nodiscard]] QSize sizeHint() const override { return {m_hintWidth, m_height}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, m_height}; }

    // Places and shows the rows in or near the visible part of the scroll area; hides the others.
    void reveal()
    {
        if (!isVisible())
            return;
        const QWidget* viewport = m_scroll.viewport();
        const int viewTop = mapFrom(viewport, QPoint(0, 0)).y();
        // A screen's height of rows either side is ready before it scrolls into view.
        const int above = viewTop - viewport->height();
        const int below = viewTop + 2 * viewport->height();
        // Row i spans [total - sum(i + 1), total - sum(i)) from the top: it is near when that
        // ends below `above` and starts at or above `below`.
        const size_t first = std::max<size_t>(1, firstCountReaching(m_total - below)) - 1;
        const size_t end = std::min(m_slots.size(), firstCountReaching(m_total - above));

        // A row that holds the focus keeps it: hiding it would move the focus elsewhere.
        const QWidget* focus = QApplication::focusWidget();
        while (focus && focus->parentWidget() != this)
            focus = focus->parentWidget();
        const auto keeps = [&](HistoryRow* row) {
            const auto at = m_index.constFind(row);
            return at != m_index.cend() && ((*at >= first && *at < end) || row == focus);
        };
        for (auto it = m_shown.begin(); it != m_shown.end();) {
            if (keeps(*it)) {
                ++it;
                continue;
            }
            if (!(*it)->isHidden())
                (*it)->setVisible(false);
            it = m_shown.erase(it);
        }
        const auto show = [this](size_t slot) {
            HistoryRow* row = m_slots[slot].row;
            row->setGeometry(0, top(slot), width(), qMax(0, m_slots[slot].height));
            if (row->isHidden())
                row->setVisible(true);
            m_shown.insert(row);
        };
        for (size_t slot = first; slot < end; ++slot)
            show(slot);
        if (focus) {
            const auto at = m_index.constFind(static_cast<HistoryRow*>(const_cast<QWidget*>(focus)));
            if (at != m_index.cend() && (*at < first || *at >= end))
                show(*at);
        }
    }

protected:
    bool event(QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::LayoutRequest: // a shown row's size hint changed, or a row was shown or hidden
            place();
            return true;
        case QEvent::FontChange:
        case QEvent::StyleChange:
            remeasure();
            break;
        default:
            break;
        }
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (event->size().width() != event->oldSize().width()) {
            m_stale = true;
            place();
        } else {
            reveal();
        }
    }
    void moveEvent(QMoveEvent* event) override
    {
        QWidget::moveEvent(event);
        reveal();
    }
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        reveal();
    }

private:
    struct Slot
    {
        HistoryRow* row = nullptr;
        int height = -1; // until measured
    };

    [[nodiscard]] int measure(HistoryRow* row, bool stale) const
    {
        if (stale && row->isHidden()) {
            // The layouts in a hidden row learn of a change inside it only once shown: they are
            // brought up to date from the innermost out before the row is measured.
            const QList<QWidget*> inner = row->findChildren<QWidget*>();
            for (auto it = inner.crbegin(); it != inner.crend(); ++it) {
                if (QLayout* layout = (*it)->layout())
                    layout->activate();
            }
            row->layout()->activate();
        }
        const int height = row->hasHeightForWidth() ? row->heightForWidth(width()) : row->sizeHint().height();
        return qMax(height, row->minimumSizeHint().height());
    }

    // Measures `slot` and brings the sums up to date with its height.
    void remeasureSlot(size_t slot, bool stale)
    {
        const int height = measure(m_slots[slot].row, stale);
        const int delta = height - qMax(0, m_slots[slot].height);
        m_slots[slot].height = height;
        if (delta != 0)
            addToSum(slot, delta);
    }

    void place()
    {
        const bool stale = std::exchange(m_stale, false);
        int widest = 0;
        if (stale) {
            for (size_t slot = 0; slot < m_slots.size(); ++slot) {
                m_slots[slot].height = measure(m_slots[slot].row, true);
                widest = qMax(widest, m_slots[slot].row->sizeHint().width());
            }
            rebuildSums();
        } else {
            // A new row is measured when it comes; a shown one answers from what its layouts keep.
            for (size_t slot : m_unmeasured)
                remeasureSlot(slot, false);
            for (HistoryRow* row : std::as_const(m_shown)) {
                if (row->isHidden())
                    continue;
                remeasureSlot(m_index.value(row), false);
                widest = qMax(widest, row->sizeHint().width());
            }
        }
        m_unmeasured.clear();
        if (stale || widest > m_hintWidth)
            m_hintWidth = widest;
        if (m_total != m_height) {
            m_height = m_total;
            updateGeometry();
        }
        reveal();
    }

    // ---- the sums of the heights, oldest first (a Fenwick tree, m_sums[0] unused)

    static size_t lowBit(size_t index) { return index & (~index + 1); }

    void rebuildSums()
    {
        m_sums.assign(m_slots.size() + 1, 0);
        m_total = 0;
        for (size_t index = 1; index <= m_slots.size(); ++index) {
            const int height = qMax(0, m_slots[index - 1].height);
            m_total += height;
            m_sums[index] += height;
            const size_t parent = index + lowBit(index);
            if (parent <= m_slots.size())
                m_sums[parent] += m_sums[index];
        }
    }

    // For a slot just added at the end.
    void appendSum(int height)
    {
        const size_t index = m_sums.size();
        int sum = height;
        for (size_t child = index - 1; child > index - lowBit(index); child -= lowBit(child))
            sum += m_sums[child];
        m_sums.push_back(sum);
        m_total += height;
    }

    void addToSum(size_t slot, int delta)
    {
        for (size_t index = slot + 1; index < m_sums.size(); index += lowBit(index))
            m_sums[index] += delta;
        m_total += delta;
    }

    // The height of the `count` oldest rows.
    [[nodiscard]] int sumOf(size_t count) const
    {
        int sum = 0;
        for (size_t index = count; index > 0; index -= lowBit(index))
            sum += m_sums[index];
        return sum;
    }

    // The fewest oldest rows whose heights add up to at least `height`; one more than there are
    // rows when all of them fall short.
    [[nodiscard]] size_t firstCountReaching(int height) const
    {
        if (height <= 0)
            return 0;
        const size_t count = m_sums.size() - 1;
        size_t step = 1;
        while (step * 2 <= count)
            step *= 2;
        size_t below = 0;
        for (; step > 0; step /= 2) {
            if (below + step <= count && m_sums[below + step] < height) {
                below += step;
                height -= m_sums[below];
            }
        }
        return below + 1;
    }

    [[nodiscard]] int top(size_t slot) const { return m_total - sumOf(slot + 1); }

    QScrollArea& m_scroll;
    std::vector<Slot> m_slots; // oldest first
    QHash<const HistoryRow*, size_t> m_index;
    std::vector<int> m_sums{0};
    std::vector<size_t> m_unmeasured;
    QSet<HistoryRow*> m_shown;
    int m_total = 0;
    int m_height = 0;
    int m_hintWidth = 0;
    bool m_stale = false;
};

const QString ResponseView::imageRequestPrefix = QString::fromUtf16(u"\U0001F3DE\uFE0F ");

// ---- copy button

ResponseActionsView::ResponseActionsView(ClipboardAccess& clipboard, const QString& content, QWidget* parent)
    : ResponseActionsView(clipboard, std::function<QString()>([content] { return content; }), parent)
{}

ResponseActionsView::ResponseActionsView(ClipboardAccess& clipboard, std::function<QString()> content, QWidget* parent)
    : QToolButton(parent), m_clipboard(clipboard), m_content(std::move(content))
{
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setIcon(symbolIcon(symbol()));
    setIconSize(QSize(14, 14));
    setToolTip(tr("Copy"));
    setAccessibleName(tr("Copy"));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::clicked, this, &ResponseActionsView::copy);
}

void ResponseActionsView::copy()
{
    m_clipboard.writeText(m_content());
}

// ---- one exchange

HistoryRow::HistoryRow(ThemePreference& theme, ClipboardAccess& clipboard, const HistoryEntry& entry, int bubbleWidth,
                       QWidget* parent)
    : QWidget(parent), m_entry(entry)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QString shown = entry.request;
    if (shown.size() > shownRequestLength)
        shown = shown.left(shownRequestLength) + QChar(0x2026);
    m_request = new RequestLabel(shown);
    // Who speaks, which the bubble's side shows.
    m_request->setAccessibleName(tr("You: %1").arg(shown));
    m_requestBubble = new MessageView(theme, ChatBubbleDirection::right, m_request);
    const QString request = entry.request;
    m_requestHover = new HoveringViewModifier(
        m_requestBubble, Qt::AlignBottom | Qt::AlignLeading,
        [&clipboard, request] { return new ResponseActionsView(clipboard, request); }, QPoint(15, 7));
    auto* requestLine = new QHBoxLayout;
    requestLine->addStretch(1);
    requestLine->addWidget(m_requestHover);
    layout->addLayout(requestLine);

    m_response = new MarkdownView;
    m_response->setAccessibleName(tr("Answer"));
    m_responseBubble = new MessageView(theme, ChatBubbleDirection::left, m_response);
    const QString response = entry.response;
    m_responseHover = new HoveringViewModifier(
        m_responseBubble, Qt::AlignBottom | Qt::AlignTrailing,
        [&clipboard, response] { return new ResponseActionsView(clipboard, response); }, QPoint(-15, 7));
    auto* responseLine = new QHBoxLayout;
    responseLine->addWidget(m_responseHover);
    responseLine->addStretch(1);
    layout->addLayout(responseLine);

    // Laid out once, at the width it is shown at.
    setMaximumBubbleWidth(bubbleWidth);
    m_response->setMarkdown(ResponseView::answerMarkdown(entry.response));
}

void HistoryRow::setMaximumBubbleWidth(int width)
{
    const auto inner = [&](MessageView* bubble) {
        const QMargins margins = bubble->contentsMargins() + bubble->layout()->contentsMargins();
        return qMax(1, width - margins.left() - margins.right());
    };
    // Both are no-ops when the width is unchanged, so that the rows of a conversation are not
    // measured again each time it grows.
    m_request->setMaximumWidth(inner(m_requestBubble));
    m_response->setMaximumTextWidth(inner(m_responseBubble));
}

// ---- the conversation view

ResponseView::ResponseView(RootViewModel& rootViewModel, ViewModel& viewModel, ClipboardAccess& clipboard,
                           QWidget* parent)
    : QWidget(parent), m_root(rootViewModel), m_viewModel(viewModel), m_clipboard(clipboard)
{
    // A preference object of our own over the shared defaults: every view's object hears every
    // write of the key, so all bubbles follow a change made anywhere.
    m_theme = new ThemePreference(m_root.defaultsStore().userDefaults(), this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("responseScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Only the frame around the answers, which take the focus themselves (and are scrolled into
    // view as they get it): as a stop of its own, Tab would land on a nameless, empty area.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->viewport()->installEventFilter(this);
    // Named for a screen reader, which lists them whether they show or not.
    m_scroll->verticalScrollBar()->setAccessibleName(tr("Scroll the conversation"));
    m_scroll->horizontalScrollBar()->setAccessibleName(tr("Scroll the conversation sideways"));
    outer->addWidget(m_scroll);

    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(m_content);
    stack->setSpacing(15);
    buildConversation();
    buildContext();
    stack->addLayout(m_conversationLayout);
    stack->addWidget(m_textContext);
    stack->addWidget(m_imageContext);
    stack->addStretch(1);
    m_scroll->setWidget(m_content);

    new AnswerAnnouncer(m_viewModel, this);
    connect(&m_viewModel, &ViewModel::isThinkingChanged, this, &ResponseView::onThinkingChanged);
    connect(&m_viewModel, &ViewModel::aiResultChanged, this, &ResponseView::onAnswerChanged);
    connect(&m_viewModel, &ViewModel::errorChanged, this, &ResponseView::onErrorChanged);
    // Whatever may have changed the history.
    for (auto signal : {&ViewModel::contextChanged, &ViewModel::assistantChanged, &ViewModel::selectedCommandChanged,
                        &ViewModel::submittedCommandChanged})
        connect(&m_viewModel, signal, this, &ResponseView::refreshHistory);
    connect(&m_viewModel, &ViewModel::modelChanged, this, &ResponseView::refreshContext);
    connect(&m_root, &RootViewModel::defaultVisionScaleChanged, this, &ResponseView::refreshPreview);
    connect(m_theme, &ThemePreference::themeChanged, this, &ResponseView::refreshThemeMenu);
    // Each theme has insets of its own.
    connect(m_theme, &ThemePreference::themeChanged, this, &ResponseView::refreshWidths, Qt::QueuedConnection);
    connect(m_theme, &ThemePreference::themeChanged, m_rows, &HistoryStack::remeasure, Qt::QueuedConnection);
    // The user scrolling takes over from keeping the focused context in view.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_revealedControl = nullptr; });
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ResponseView::revealFocusedContext);
    for (QWidget* watched :
         {static_cast<QWidget*>(m_textContext), m_imageContext, static_cast<QWidget*>(m_scaleSlider)})
        watched->installEventFilter(this);

    m_runOpen = m_viewModel.isThinking();
    setBubbled(false);
    refreshHistory();
    refreshAnswer(false);
    refreshThemeMenu();
    refreshContext();
}

ResponseView::~ResponseView() = default;

void ResponseView::buildConversation()
{
    m_conversationLayout = new QVBoxLayout;
    m_conversationLayout->setSpacing(0);

    m_answerRow = new QWidget;
    m_answerLayout = new QVBoxLayout(m_answerRow);
    m_answerLayout->setContentsMargins(0, 0, 0, 0);
    m_answer = new MarkdownView;
    m_answer->setObjectName(QStringLiteral("latestAnswer"));
    m_answer->setAccessibleName(tr("Answer"));
    m_answer->setMinimumHeight(0);
    // Read when a render is due, and never kept: the engine's growing answer stays unshared.
    m_answer->setTextProvider([this] { return answerMarkdown(shownAnswer().value_or(QString())); });
    m_answerLayout->addWidget(m_answer);
    m_conversationLayout->addWidget(m_answerRow);

    m_rows = new HistoryStack(*m_scroll);
    m_conversationLayout->addWidget(m_rows);

    m_themeMenu = new QToolButton;
    m_themeMenu->setObjectName(QStringLiteral("themeMenu"));
    m_themeMenu->setPopupMode(QToolButton::InstantPopup);
    m_themeMenu->setAutoRaise(true);
    // Reached with Tab and opened with Space; a click leaves the focus where it was.
    m_themeMenu->setFocusPolicy(Qt::TabFocus);
    FocusRing::attach(m_themeMenu);
    // From the application's palette, which a switch of the appearance sets first (the widgets
    // around may still hold the old one while the switch goes on). The text colour goes into the
    // button's palette, not its style sheet: a style sheet that sets one keeps the palette it
    // found and puts it back when set again, so the old colours would return.
    followPalette(m_themeMenu, [this] {
        const QPalette application = QApplication::palette(m_themeMenu);
        const QColor text = PanelStyle::secondary(application);
        const QColor outline = PanelStyle::secondary(application, 0.5);
        QPalette own = m_themeMenu->palette();
        own.setColor(QPalette::ButtonText, text);
        own.setColor(QPalette::WindowText, text);
        m_themeMenu->setPalette(own);
        m_themeMenu->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 10px; padding: "
                                                  "5px 10px; } QToolButton::menu-indicator { image: none; }")
                                       .arg(outline.name(QColor::HexArgb)));
    });
    auto* menu = new QMenu(m_themeMenu);
    // One theme of several: an exclusive group, read as such.
    auto* themes = new QActionGroup(menu);
    themes->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (Theme theme : allThemes) {
        QAction* item = menu->addAction(displayName(theme));
        item->setCheckable(true);
        themes->addAction(item);
        item->setData(rawValue(theme));
        connect(item, &QAction::triggered, this, [this, theme] { m_theme->setTheme(theme); });
    }
    m_themeMenu->setMenu(menu);
    m_themeLine = new QWidget;
    auto* themeLine = new QHBoxLayout(m_themeLine);
    themeLine->setContentsMargins(0, 15, 0, 15);
    themeLine->addStretch(1);
    themeLine->addWidget(m_themeMenu);
    themeLine->addStretch(1);
    m_conversationLayout->addWidget(m_themeLine);
}

void ResponseView::buildContext()
{
    m_textContext = new QWidget;
    m_textContext->setObjectName(QStringLiteral("textContext"));
    auto* row = new QHBoxLayout(m_textContext);
    row->setContentsMargins(0, 0, 0, 0);
    auto* quote = new QLabel;
    quote->setObjectName(QStringLiteral("contextQuote"));
    quote->setContentsMargins(0, 5, 0, 0);
    row->addWidget(quote, 0, Qt::AlignTop);
    m_contextEditor = new ContextEditor;
    FocusRing::attach(m_contextEditor);
    m_contextEditor->setObjectName(QStringLiteral("contextEditor"));
    QFont italic = MessageView::calloutFont(font());
    italic.setItalic(true);
    m_contextEditor->setFont(italic);
    m_contextEditor->setAccessibleName(tr("Context"));
    m_contextEditor->setContentsMargins(0, 5, 0, 5);
    m_contextEditor->installEventFilter(this);
    connect(m_contextEditor, &QPlainTextEdit::textChanged, this, &ResponseView::editContextText);
    row->addWidget(m_contextEditor, 1, Qt::AlignTop);

    m_imageContext = new QWidget;
    m_imageContext->setObjectName(QStringLiteral("imageContext"));
    auto* column = new QVBoxLayout(m_imageContext);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* scaleRow = new QWidget;
    auto* scaleLayout = new QHBoxLayout(scaleRow);
    scaleLayout->setContentsMargins(30, 0, 30, 0);
    scaleLayout->setSpacing(15);
    scaleLayout->addStretch(1);
    m_scaleLabel = new QLabel;
    m_scaleLabel->setFont(PanelStyle::footnote(font()));
    m_scaleLabel->setAccessibleName(tr("Image size"));
    scaleLayout->addWidget(m_scaleLabel);
    m_scaleSlider = new QSlider(Qt::Horizontal);
    m_scaleSlider->setAccessibleName(tr("Image scale"));
    m_scaleSlider->setRange(0, sliderSteps);
    m_scaleSlider->setMaximumWidth(150);
    // Tab from the prompt reaches it when the context is a picture: the ring shows where the keys
    // go, which the faded row would hardly tell.
    FocusRing::attach(m_scaleSlider);
    scaleLayout->addWidget(m_scaleSlider);
    auto* faded = new QGraphicsOpacityEffect(scaleRow);
    faded->setOpacity(0.5);
    scaleRow->setGraphicsEffect(faded);
    column->addWidget(scaleRow);
    auto* preview = new ImagePreview;
    preview->setObjectName(QStringLiteral("imagePreview"));
    m_previewWidget = preview;
    auto* padded = new QHBoxLayout;
    padded->setContentsMargins(11, 11, 11, 11);
    padded->addWidget(preview);
    column->addLayout(padded);

    // While dragging, the label follows the slider; the setting is written when the drag ends
    // (keyboard steps write at once), so a drag does not rewrite the settings file per pixel.
    connect(m_scaleSlider, &QSlider::valueChanged, this, [this](int value) {
        const float scale = float(value) / float(sliderSteps);
        if (m_scaleSlider->isSliderDown()) {
            if (m_input && m_input->image)
                showSentSize(*m_scaleLabel, scaledSize(*m_input->image, scale));
            return;
        }
        m_root.setDefaultVisionScale(scale);
    });
    connect(m_scaleSlider, &QSlider::sliderReleased, this,
            [this] { m_root.setDefaultVisionScale(float(m_scaleSlider->value()) / float(sliderSteps)); });

    // The context in the secondary colour of the appearance in effect, also after a switch.
    followPalette(this, [this, quote] {
        const QColor secondary = PanelStyle::secondary(palette());
        quote->setPixmap(QPixmap::fromImage(
            symbolImage(QStringLiteral("quote.opening"), secondary, QSize(14, 14), devicePixelRatio())));
        QPalette editorPalette = m_contextEditor->palette();
        editorPalette.setColor(QPalette::Text, secondary);
        editorPalette.setColor(QPalette::Base, Qt::transparent);
        m_contextEditor->setPalette(editorPalette);
        QPalette labelPalette = m_scaleLabel->palette();
        labelPalette.setColor(QPalette::WindowText, secondary);
        m_scaleLabel->setPalette(labelPalette);
    });
}

// ---- history

QString ResponseView::answerMarkdown(const QString& answer)
{
    if (answer.size() <= shownAnswerLength)
        return answer;
    // At a line break, so that no block is cut in its middle; a single huge line is cut anywhere
    // but inside a surrogate pair.
    qsizetype cut = answer.lastIndexOf(u'\n', shownAnswerLength - 1);
    if (cut <= 0) {
        cut = shownAnswerLength;
        if (answer.at(cut - 1).isHighSurrogate())
            --cut;
    }
    QString shown = answer.left(cut);
    // A code block still open at the cut would take the note in as code.
    bool inCode = false;
    for (qsizetype at = 0; at < shown.size();) {
        qsizetype end = shown.indexOf(u'\n', at);
        if (end < 0)
            end = shown.size();
        const QStringView line = QStringView(shown).mid(at, end - at).trimmed();
        if (line.startsWith(u"```") || line.startsWith(u"~~~"))
            inCode = !inCode;
        at = end + 1;
    }
    if (inCode)
        shown.append(u"\n```");
    shown.append(u"\n\n*"_s +
                 tr("(%L1 characters in all: only their start is shown here, and the copy button copies all of them)")
                     .arg(answer.size()) +
                 u'*');
    return shown;
}

void ResponseView::HistoryReading::read(const AIPayload& payload)
{
    switch (payload.role) {
    case AIPayload::Role::user:
        pendingText = payload.message.isImage() ? imageRequestPrefix + payload.text() : payload.text();
        pendingId = idText(payload.identifier);
        break;
    case AIPayload::Role::assistant:
        if (pendingText)
            exchanges.append({pendingId, *pendingText, payload.text()});
        pendingText.reset();
        break;
    case AIPayload::Role::system:
        pendingText.reset();
        break;
    }
}

qsizetype ResponseView::HistoryReading::rowCount() const
{
    return pendingText || exchanges.isEmpty() ? exchanges.size() : exchanges.size() - 1;
}

QList<HistoryEntry> ResponseView::historyEntries(const QList<AIPayload>& history)
{
    HistoryReading reading;
    for (const AIPayload& payload : history)
        reading.read(payload);
    QList<HistoryEntry> entries;
    entries.reserve(reading.rowCount());
    for (qsizetype i = reading.rowCount() - 1; i >= 0; --i)
        entries.append(reading.exchanges.at(i));
    return entries;
}

QList<HistoryEntry> ResponseView::historyEntries() const
{
    return historyEntries(m_viewModel.history());
}

QList<HistoryRow*> ResponseView::historyRows() const
{
    return m_historyRows;
}

void ResponseView::refreshHistory()
{
    const QList<AIPayload> history = m_viewModel.history();
    const QUuid first = history.isEmpty() ? QUuid() : history.first().identifier;
    const QUuid last = history.isEmpty() ? QUuid() : history.last().identifier;
    if (history.size() == m_reading.size && first == m_reading.first && last == m_reading.last)
        return;
    // A turn adds to the end of what was read; anything else (another conversation, a request
    // sent again) is read anew.
    const bool extends = m_reading.size > 0 && history.size() >= m_reading.size && first == m_reading.first &&
                         history.at(m_reading.size - 1).identifier == m_reading.last;
    if (!extends)
        m_reading = HistoryReading{0, {}, {}, {}, {}, {}};
    for (qsizetype i = m_reading.size; i < history.size(); ++i)
        m_reading.read(history.at(i));
    m_reading.size = history.size();
    m_reading.first = first;
    m_reading.last = last;

    const qsizetype count = m_reading.rowCount();
    if (extends && count >= m_historyRows.size()) {
        // The rows shown are the oldest exchanges still: only the newer ones are added.
        if (count == m_historyRows.size())
            return;
        for (qsizetype i = m_historyRows.size(); i < count; ++i) {
            auto* row = new HistoryRow(*m_theme, m_clipboard, m_reading.exchanges.at(i), bubbleWidth(), m_rows);
            m_historyRows.prepend(row);
            m_rows->prepend(row);
        }
    } else {
        QList<HistoryEntry> entries;
        entries.reserve(count);
        for (qsizetype i = count - 1; i >= 0; --i)
            entries.append(m_reading.exchanges.at(i));
        const bool same =
            entries.size() == m_historyRows.size() &&
            std::equal(entries.cbegin(), entries.cend(), m_historyRows.cbegin(),
                       [](const HistoryEntry& entry, const HistoryRow* row) { return row->entry() == entry; });
        if (same)
            return;
        // Rows are kept by identity, so an exchange's answer is rendered once however often the
        // conversation is read anew.
        QHash<QString, HistoryRow*> kept;
        for (HistoryRow* row : std::as_const(m_historyRows))
            kept.insert(row->entry().id, row);
        QList<HistoryRow*> rows;
        for (const HistoryEntry& entry : std::as_const(entries)) {
            HistoryRow* row = kept.value(entry.id);
            if (row && row->entry() == entry) {
                kept.remove(entry.id);
            } else {
                row = new HistoryRow(*m_theme, m_clipboard, entry, bubbleWidth(), m_rows);
            }
            rows.append(row);
        }
        m_historyRows = rows;
        m_rows->setRows(rows);
        for (HistoryRow* gone : std::as_const(kept))
            delete gone;
    }

    setBubbled(!m_historyRows.isEmpty());
    // New rows were made at the current width; the rows kept are already at it.
    refreshAnswerWidth();
}

void ResponseView::setBubbled(bool bubbled)
{
    m_rows->setVisible(bubbled);
    m_themeLine->setVisible(bubbled);
    if (bubbled == (m_answerBubble != nullptr))
        return;
    if (bubbled) {
        m_answerBubble = new MessageView(*m_theme, ChatBubbleDirection::left, m_answer);
        m_answer->setMinimumHeight(20);
        m_answerHover = new HoveringViewModifier(
            m_answerBubble, Qt::AlignBottom | Qt::AlignTrailing,
            [this] {
                return new ResponseActionsView(m_clipboard,
                                               [this] { return m_viewModel.aiResult().value_or(QString()); });
            },
            QPoint(-15, 7));
        auto* line = new QWidget;
        // Never less tall than the answer: a scroll area gives its content no more than the view's
        // height while that is above the content's minimum, and the bubble would be squeezed,
        // the end of the answer cut off.
        line->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // A column, not a row with a stretch: a row's height is capped at QLAYOUTSIZE_MAX (some
        // 524,000 pixels), which an answer of tens of thousands of lines passes, and its end,
        // with the note that it was cut, would be left off.
        auto* lineLayout = new QVBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        lineLayout->addWidget(m_answerHover, 0, Qt::AlignLeading);
        m_answerLayout->addWidget(line);
    } else {
        QWidget* line = m_answerHover->parentWidget();
        m_answer->setMinimumHeight(0);
        m_answerLayout->addWidget(m_answer); // taken out of the bubble
        delete line;
        m_answerBubble = nullptr;
        m_answerHover = nullptr;
    }
    showAnswer(shownAnswer().has_value());
}

void ResponseView::showAnswer(bool shown)
{
    m_answerShown = shown;
    if (m_answerHover) {
        m_answer->setVisible(true);
        m_answerHover->parentWidget()->setVisible(shown);
    } else {
        m_answer->setVisible(shown);
    }
}

void ResponseView::refreshThemeMenu()
{
    m_themeMenu->setText(displayName(m_theme->theme()));
    // Its text is only the theme's name: a screen reader says what the button is for as well.
    m_themeMenu->setAccessibleName(tr("Bubble theme: %1").arg(displayName(m_theme->theme())));
    for (QAction* item : m_themeMenu->menu()->actions()) {
        item->setCheckable(true);
        item->setChecked(item->data().toString() == rawValue(m_theme->theme()));
    }
}

// ---- the latest answer

std::optional<QString> ResponseView::shownAnswer() const
{
    if (m_answerHidden)
        return std::nullopt;
    std::optional<QString> answer = m_viewModel.aiResult();
    if (!answer && m_viewModel.isThinking())
        return ViewModel::waitingText;
    return answer;
}

void ResponseView::onThinkingChanged()
{
    if (m_viewModel.isThinking()) {
        m_runOpen = true;
        m_runReceivedText = false;
        m_answerHidden = false;
        // The new answer comes at the top, above the earlier ones: a view left further down (at
        // the end of a long answer, say) would show nothing of it.
        m_revealedControl = nullptr;
        m_scroll->verticalScrollBar()->setValue(0);
    } else {
        // A failure is reported right after the run stops thinking; a run that ended without
        // one is over once that moment has passed.
        QTimer::singleShot(0, this, [this] {
            if (!m_viewModel.isThinking())
                m_runOpen = false;
        });
    }
    refreshHistory();
    refreshAnswer(false);
}

void ResponseView::onAnswerChanged()
{
    const std::optional<QString> answer = m_viewModel.aiResult();
    if (m_runOpen && answer && !answer->isEmpty() && *answer != ViewModel::waitingText)
        m_runReceivedText = true;
    // Anything the engine puts there later is news again.
    if (!m_runOpen)
        m_answerHidden = false;
    refreshHistory();
    refreshAnswer(m_viewModel.isThinking());
}

void ResponseView::onErrorChanged()
{
    if (!m_viewModel.error())
        return;
    // After a failure only text that this very run received stays shown: neither the "..."
    // of a run that got nothing nor the answer of an earlier run.
    m_answerHidden = !(m_runOpen && m_runReceivedText);
    m_runOpen = false;
    refreshHistory();
    refreshAnswer(false);
}

void ResponseView::refreshAnswer(bool streaming)
{
    const bool shown = shownAnswer().has_value();
    if (streaming && shown && m_answerShown) {
        m_answer->scheduleRender();
        return;
    }
    m_answer->renderNow();
    showAnswer(shown);
}

// ---- the context

void ResponseView::setInput(const std::optional<ViewModel::Context>& input)
{
    const bool editorWasHidden = m_textContext->isHidden();
    m_input = input;
    refreshContext();
    // A fresh, empty context invites typing: the editor takes the focus when it appears.
    const ViewModel::Context blank{std::nullopt, QString(), std::nullopt};
    if (editorWasHidden && m_input && *m_input == blank && !m_textContext->isHidden())
        QTimer::singleShot(0, m_contextEditor, [this] { setContextInputFocused(true); });
}

std::optional<QString> ResponseView::contextPreview(const QString& text)
{
    const auto lines = [&text](auto&& each) {
        for (qsizetype start = 0; start <= text.size();) {
            qsizetype end = text.indexOf(u'\n', start);
            if (end < 0)
                end = text.size();
            if (!each(QStringView(text).mid(start, end - start)))
                return;
            start = end + 1;
        }
    };
    bool whole = text.size() <= contextWholeLength;
    if (whole) {
        lines([&whole](QStringView line) {
            if (line.size() > contextWholeLine) {
                whole = false;
            } else if (line.size() > contextWholeUnbroken) {
                // Only a line this long can hold a stretch too long to break: the search for one
                // stays off the many short lines of an ordinary text.
                QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, line.data(), line.size());
                for (qsizetype at = 0, next = breaks.toNextBoundary(); whole && next >= 0;
                     at = next, next = breaks.toNextBoundary())
                    whole = next - at <= contextWholeUnbroken;
            }
            return whole;
        });
    }
    if (whole)
        return std::nullopt;
    // The start of the text within the same limits, each line cut where a stretch could be too
    // long to break.
    QString preview;
    preview.reserve(contextPreviewLength + contextWholeUnbroken + 200);
    lines([&preview](QStringView line) {
        if (line.size() > contextWholeUnbroken) {
            qsizetype cut = contextWholeUnbroken;
            if (line.at(cut - 1).isHighSurrogate())
                --cut;
            preview.append(line.left(cut)).append(QChar(0x2026));
        } else {
            preview.append(line);
        }
        preview.append(u'\n');
        return preview.size() < contextPreviewLength;
    });
    preview.append(
        tr("(%L1 characters in all: only their start is shown here, and all of them are sent)").arg(text.size()));
    return preview;
}

void ResponseView::refreshContext()
{
    const bool image = m_input && m_input->image && isVisionModel(m_viewModel.model());
    m_textContext->setVisible(m_input && !image);
    m_imageContext->setVisible(image);
    // Hidden while its window is, the editor stays the window's focus and would get the keys when
    // the window comes back (Qt moves the focus on only from a hidden control that had it on screen).
    if (m_textContext->isHidden() && m_contextEditor->window()->focusWidget() == m_contextEditor)
        m_contextEditor->clearFocus();
    if (m_input && !image && m_input->text != m_editorSource) {
        m_editorSource = m_input->text;
        const std::optional<QString> preview = contextPreview(m_input->text);
        m_settingEditorText = true;
        // Edits of a preview would lose the rest of the text.
        m_contextEditor->setReadOnly(preview.has_value());
        m_contextEditor->setPlainText(preview.value_or(m_input->text));
        m_settingEditorText = false;
    }
    if (image)
        refreshPreview();
}

void ResponseView::refreshPreview()
{
    ++m_previewGeneration;
    if (!m_input || !m_input->image || !isVisionModel(m_viewModel.model())) {
        m_previewImage = QImage();
        return;
    }
    const float scale = m_root.defaultVisionScale();
    const QSize size = scaledSize(*m_input->image, scale);
    showSentSize(*m_scaleLabel, size);
    if (!m_scaleSlider->isSliderDown()) {
        const QSignalBlocker blocker(m_scaleSlider);
        m_scaleSlider->setValue(int(std::lround(double(scale) * sliderSteps)));
    }
    // Redrawing and encoding a large picture takes a while: it happens on a worker thread, and
    // only the result for the latest scale is shown. Until the first one comes, the picture as it is.
    if (m_previewImage.isNull()) {
        m_previewImage = *m_input->image;
        static_cast<ImagePreview*>(m_previewWidget)->setImage(m_previewImage);
    }
    const quint64 generation = m_previewGeneration;
    QtConcurrent::run(&ResponseView::scaledPreview, *m_input->image, size)
        .then(this, [this, generation](const QImage& preview) {
            if (generation != m_previewGeneration)
                return;
            m_previewImage = preview;
            static_cast<ImagePreview*>(m_previewWidget)->setImage(preview);
        });
}

std::optional<QImage> ResponseView::previewImage() const
{
    if (m_imageContext->isHidden() || m_previewImage.isNull())
        return std::nullopt;
    return m_previewImage;
}

QSize ResponseView::scaledSize(const QImage& image, float scale)
{
    const double ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    // std::round rounds halves away from zero.
    return {int(std::round(image.width() / ratio * double(scale))),
            int(std::round(image.height() / ratio * double(scale)))};
}

QImage ResponseView::scaledPreview(const QImage& image, QSize size)
{
    const std::optional<QByteArray> png = ViewModel::resizedPNGData(image, size.width(), size.height());
    if (png) {
        QImage decoded;
        if (decoded.loadFromData(*png, "PNG"))
            return decoded;
    }
    return image;
}

void ResponseView::editContextText()
{
    if (m_settingEditorText || !m_input)
        return; // an edit without a context has nowhere to go
    m_input->text = m_contextEditor->toPlainText();
    m_editorSource = m_input->text;
    Q_EMIT inputEdited(m_input);
}

bool ResponseView::isContextInputFocused() const
{
    return m_contextEditor->hasFocus();
}

void ResponseView::setContextInputFocused(bool focused)
{
    if (focused) {
        if (m_contextEditor->isVisibleTo(window()))
            m_contextEditor->setFocus(Qt::OtherFocusReason);
    } else if (m_contextEditor->hasFocus()) {
        m_contextEditor->clearFocus();
    }
}

bool ResponseView::focusContext()
{
    // Whichever the context shows: its text, or the scale of its image (the picture itself takes
    // no keys).
    QWidget* control = nullptr;
    if (m_contextEditor->isVisibleTo(window()))
        control = m_contextEditor;
    else if (m_scaleSlider->isVisibleTo(window()))
        control = m_scaleSlider;
    if (!control)
        return false;
    if (control->hasFocus()) {
        m_revealedControl = control;
        revealFocusedContext();
    } else {
        control->setFocus(Qt::TabFocusReason);
    }
    return true;
}

void ResponseView::revealFocusedContext()
{
    QWidget* control = m_revealedControl;
    if (!control || !control->hasFocus() || !control->isVisible())
        return;
    // The control whole, and the ring drawn around it; only the cursor's line when the control
    // is taller than the view.
    constexpr int room = 8;
    const QRect area = QRect(control->mapTo(m_content, QPoint(0, 0)), control->size()).adjusted(0, -room, 0, room);
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const int height = m_scroll->viewport()->height();
    if (area.height() > height) {
        m_scroll->ensureWidgetVisible(control, 0, room);
        return;
    }
    if (area.top() < bar->value())
        bar->setValue(area.top());
    else if (area.bottom() >= bar->value() + height)
        bar->setValue(area.bottom() - height + 1);
}

// ---- layout

bool ResponseView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_contextEditor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        Q_EMIT contextInputFocusedChanged(event->type() == QEvent::FocusIn);
    if (watched == m_contextEditor || watched == m_scaleSlider) {
        // Sent to a context control below a long answer, the focus would take keys out of view.
        // A click lands where the user looks, and the window or a menu handing the focus back
        // leaves the view where the user left it.
        const auto sent = [](Qt::FocusReason reason) {
            return reason != Qt::MouseFocusReason && reason != Qt::ActiveWindowFocusReason &&
                   reason != Qt::PopupFocusReason;
        };
        if (event->type() == QEvent::FocusIn && sent(static_cast<QFocusEvent*>(event)->reason())) {
            m_revealedControl = static_cast<QWidget*>(watched);
            revealFocusedContext();
        } else if (event->type() == QEvent::FocusOut && m_revealedControl == watched) {
            m_revealedControl = nullptr;
        }
    }
    if ((watched == m_textContext || watched == m_imageContext) &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        revealFocusedContext();
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        refreshWidths();
        m_rows->reveal();
    }
    return QWidget::eventFilter(watched, event);
}

void ResponseView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refreshWidths();
}

int ResponseView::availableWidth() const
{
    const QMargins margins = m_content->layout()->contentsMargins();
    return qMax(1, m_scroll->viewport()->width() - margins.left() - margins.right());
}

int ResponseView::bubbleWidth() const
{
    return qMax(1, availableWidth() - bubbleSideRoom);
}

void ResponseView::refreshWidths()
{
    const int bubble = bubbleWidth();
    for (HistoryRow* row : std::as_const(m_historyRows))
        row->setMaximumBubbleWidth(bubble);
    refreshAnswerWidth();
}

void ResponseView::refreshAnswerWidth()
{
    if (m_answerBubble) {
        const QMargins inner = m_answerBubble->layout()->contentsMargins();
        m_answer->setMaximumTextWidth(bubbleWidth() - inner.left() - inner.right());
    } else {
        m_answer->setMaximumTextWidth(availableWidth());
    }
}
