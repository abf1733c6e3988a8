/*
 * Builds the empty-state widgets: an invitation to drop text or an image, one row showing a
 * shortcut key and its title, and the quick-command panel's empty view with two columns of such
 * rows and a feedback button. Colours come from the palette through followPalette, so they are set
 * again after every appearance switch. The secondary text colour set on a view's palette passes
 * down to its labels. QuickCommandEmptyView keeps the palette entries in m_actions and rebuilds
 * every row when they change; a press followed by a release starts an empty context.
 */
#include "panels/emptyviews.h"

#include "panels/panelslog.h"
#include "panels/panelstyle.h"
#include "themes/appearance.h"
#include "themes/displaytext.h"
#include "themes/symbols.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#ifndef QUORVELIN_SUPPORT_ADDRESS
// Used only when the build defines no address of its own, since the #ifndef leaves an earlier
// definition in place.
#define QUORVELIN_SUPPORT_ADDRESS "support@morvendal.com"
#endif

namespace {

// Colour channels stay as 0–255 integers and alpha becomes a fraction with three decimals, so an
// alpha of 128 gives "rgba(r, g, b, 0.502)".
QString rgba(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

// The widget's text in the secondary colour of the palette around it, now and after every
// appearance switch.
void useSecondaryText(QWidget* widget, qreal opacity = 1.0)
{
    followPalette(widget, [widget, opacity] {
        // A view built without a parent has none yet, so the application palette stands in as the
        // surrounding one.
        const QPalette around = widget->parentWidget() ? widget->parentWidget()->palette() : QGuiApplication::palette();
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, PanelStyle::secondary(around, opacity));
        palette.setColor(QPalette::ButtonText, PanelStyle::secondary(around, opacity));
        widget->setPalette(palette);
    });
}

} // namespace

// ---- no input

NoInputEmptyView::NoInputEmptyView(QWidget* parent) : QWidget(parent)
{
    setToolTip(helpText());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    useSecondaryText(this);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addStretch(1);
    auto* symbol = new QLabel;
    symbol->setObjectName(QStringLiteral("symbol"));
    QFont largeTitle = font();
    // The symbol is drawn at twice the font's point size, so 13 pt gives 26 pt; a font sized in
    // pixels reports no point size and gets a flat 26. The line height of that font then gives the
    // side of the square symbol.
    largeTitle.setPointSizeF(font().pointSizeF() > 0 ? font().pointSizeF() * 26.0 / 13.0 : 26.0);
    const int side = QFontMetrics(largeTitle).height();
    // The colour is read from this view's WindowText, which useSecondaryText set above, so the
    // symbol matches the label; devicePixelRatio keeps the image sharp on high-density screens.
    followPalette(symbol, [this, symbol, side] {
        symbol->setPixmap(
            QPixmap::fromImage(symbolImage(QStringLiteral("tray.and.arrow.down"), palette().color(QPalette::WindowText),
                                           QSize(side, side), devicePixelRatio())));
    });
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);
    auto* label = new QLabel(text());
    label->setObjectName(QStringLiteral("text"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    layout->addStretch(1);
}

QString NoInputEmptyView::text()
{
    return tr("Drop text / image");
}

QString NoInputEmptyView::helpText()
{
    return tr("You can drag and drop text from other apps, or drop an image to this window.");
}

// ---- one shortcut

ShortcutView::ShortcutView(const QString& shortcut, const QString& title, QWidget* parent)
    : QWidget(parent), m_shortcut(shortcut), m_title(title)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Plain text, so a key or title containing markup characters is shown as typed.
    auto* key = new QLabel(shortcut);
    key->setObjectName(QStringLiteral("shortcut"));
    key->setTextFormat(Qt::PlainText);
    key->setAlignment(Qt::AlignCenter);
    key->setMinimumWidth(46);
    // The outline from the row's palette, which holds the secondary text colour the key shows
    // too. The style sheet sets no colour of text: one that does keeps the palette it found and
    // puts it back when it is set again, so after a switch of the appearance the old one returns.
    followPalette(key, [this, key] {
        QColor outline = palette().color(QPalette::WindowText);
        // The outline keeps the text's colour at half its alpha, so it looks fainter than the key
        // it frames.
        outline.setAlphaF(outline.alphaF() * 0.5F);
        key->setStyleSheet(QStringLiteral("QLabel { border: 1px solid %1; border-radius: 10px; padding: 5px 6px; }")
                               .arg(rgba(outline)));
    });
    layout->addWidget(key);
    auto* name = new QLabel(title);
    name->setObjectName(QStringLiteral("title"));
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(false);
    layout->addWidget(name);
    layout->addStretch(1);
}

// ---- the quick-command panel's empty state

QuickCommandEmptyView::QuickCommandEmptyView(QWidget* parent) : QWidget(parent)
{
    useSecondaryText(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* stack = new QVBoxLayout(this);
    stack->addStretch(1);
    m_columns = new QWidget;
    auto* row = new QHBoxLayout(m_columns);
    row->setSpacing(30);
    row->addStretch(1);
    // Exactly two columns are made, because rebuildRows places rows only in columns 0 and 1.
    for (int i = 0; i < 2; ++i) {
        auto* column = new QVBoxLayout;
        column->setSpacing(10);
        column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        row->addLayout(column);
        m_columnLayouts.append(column);
    }
    row->addStretch(1);
    stack->addWidget(m_columns);
    stack->addStretch(1);

    m_feedback = new QToolButton;
    m_feedback->setObjectName(QStringLiteral("sendFeedback"));
    m_feedback->setText(tr("Send feedback"));
    m_feedback->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_feedback->setFont(PanelStyle::footnote(font()));
    m_feedback->setCursor(Qt::PointingHandCursor);
    // From the palette around this view. The text takes the secondary colour this view hands
    // down; the style sheet sets no colour of text, as one that does keeps the palette it found
    // and puts it back when set again: after a switch of the appearance the old colours return.
    followPalette(m_feedback, [this] {
        const QPalette around = PanelStyle::surrounding(this);
        m_feedback->setIcon(symbolIcon(QStringLiteral("envelope"), PanelStyle::secondary(around)));
        m_feedback->setStyleSheet(
            QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 10px; padding: 5px 10px; }")
                .arg(rgba(PanelStyle::secondary(around, 0.5))));
    });
    connect(m_feedback, &QToolButton::clicked, this, &QuickCommandEmptyView::sendFeedback);
    auto* feedbackLine = new QHBoxLayout;
    feedbackLine->setContentsMargins(0, 15, 0, 15);
    feedbackLine->addStretch(1);
    feedbackLine->addWidget(m_feedback);
    feedbackLine->addStretch(1);
    stack->addLayout(feedbackLine);

    rebuildRows();
}

void QuickCommandEmptyView::setActions(const QList<ActionRow>& actions)
{
    // An unchanged list returns early, because rebuilding deletes and recreates every row widget.
    if (actions == m_actions)
        return;
    m_actions = actions;
    rebuildRows();
}

QList<QuickCommandEmptyView::ActionRow> QuickCommandEmptyView::shortcutActions(const QList<ActionRow>& actions)
{
    // The two fixed rows always come first; entries without a hint are dropped, so three entries
    // with one hint among them give three rows.
    QList<ActionRow> rows{{tr("Actions"), keyText(Qt::CTRL | Qt::Key_L)},
                          {tr("Pin window"), keyText(Qt::CTRL | Qt::Key_P)}};
    for (const ActionRow& action : actions) {
        if (action.shortcutHint)
            rows.append(action);
    }
    return rows;
}

QList<QStringList> QuickCommandEmptyView::columns() const
{
    QList<QStringList> titles;
    for (QVBoxLayout* column : m_columnLayouts) {
        QStringList list;
        // Only ShortcutView widgets are counted, so any other layout item in a column adds no
        // title.
        for (int i = 0; i < column->count(); ++i) {
            if (auto* row = qobject_cast<ShortcutView*>(column->itemAt(i)->widget()))
                list.append(row->title());
        }
        titles.append(list);
    }
    return titles;
}

void QuickCommandEmptyView::rebuildRows()
{
    for (QVBoxLayout* column : std::as_const(m_columnLayouts)) {
        // takeAt(0) is repeated until it returns null, which empties the column. The widget is
        // deleted along with its item, because deleting the layout item alone would leave the row
        // widget alive.
        while (QLayoutItem* item = column->takeAt(0)) {
            delete item->widget();
            delete item;
        }
    }
    const QList<ActionRow> rows = shortcutActions(m_actions);
    // Rows before the half-way index go into the left column, so three rows put one on the left
    // and two on the right.
    const qsizetype firstColumn = rows.size() / 2;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const ActionRow& row = rows.at(i);
        m_columnLayouts.at(i < firstColumn ? 0 : 1)
            ->addWidget(new ShortcutView(row.shortcutHint.value_or(QString()), row.title));
    }
}

QUrl QuickCommandEmptyView::feedbackUrl()
{
    // Blanks are encoded; the slash, allowed in a query, is not.
    const QByteArray subject =
        QUrl::toPercentEncoding(QStringLiteral("App Feedback / Support Request"), "/?:@!$&'()*+,;=");
    return QUrl(QStringLiteral("mailto:") + QStringLiteral(QUORVELIN_SUPPORT_ADDRESS) + QStringLiteral("?subject=") +
                QString::fromLatin1(subject));
}

void QuickCommandEmptyView::startContext()
{
    Q_EMIT contextStarted(ViewModel::Context{std::nullopt, QString(), std::nullopt});
}

void QuickCommandEmptyView::sendFeedback()
{
    // openUrl reports failure when no application handles mailto links. The failure is only
    // logged, and the user sees nothing.
    if (!QDesktopServices::openUrl(feedbackUrl()))
        qCWarning(lcPanels) << "No mail application took the feedback link";
}

void QuickCommandEmptyView::mousePressEvent(QMouseEvent* event)
{
    // Clicks on the rows and on empty space land here; the button takes its own.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void QuickCommandEmptyView::mouseReleaseEvent(QMouseEvent* event)
{
    // As with a button, the press and release must both be left clicks, and the release must land
    // inside the view. Releasing outside cancels the click. m_pressed is cleared on every release,
    // so a later stray release does not count.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click)
        startContext();
}
