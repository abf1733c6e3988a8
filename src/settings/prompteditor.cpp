/*
 * Wraps a frameless QPlainTextEdit in a widget that paints only a rounded gradient outline. The
 * edit is made transparent and inset so the outline shows around it. Focus given to the wrapper
 * passes to the edit, and the edit's textChanged is re-emitted as the wrapper's own signal. The
 * outline colours are looked up again on each paint, so a palette change only needs a repaint.
 */
#include "settings/prompteditor.h"

#include "themes/namedcolors.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {
constexpr qreal cornerRadius = 5.0;
constexpr int inset = 5;
} // namespace

PromptEditor::PromptEditor(QWidget* parent) : QWidget(parent), m_edit(new QPlainTextEdit(this))
{
    m_edit->setFrameShape(QFrame::NoFrame);
    // Tab moves on to the next field, as in every other field of the form.
    m_edit->setTabChangesFocus(true);
    // Without this, the edit's base colour would cover the area inside the outline.
    makeTransparent();
    // Setting focus on the wrapper, or tabbing into it, lands in the text field.
    setFocusProxy(m_edit);

    auto* layout = new QVBoxLayout(this);
    // The 5-pixel inset keeps the text clear of the 1-pixel outline and its 5-pixel corners.
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->addWidget(m_edit);
    connect(m_edit, &QPlainTextEdit::textChanged, this, &PromptEditor::textChanged);
}

QString PromptEditor::text() const
{
    return m_edit->toPlainText();
}

void PromptEditor::setText(const QString& text)
{
    // Skipping equal text avoids a textChanged signal and the cursor and undo history that
    // setPlainText would reset.
    if (text == m_edit->toPlainText())
        return;
    m_edit->setPlainText(text);
}

void PromptEditor::makeTransparent()
{
    // The form's background shows through the text.
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    m_edit->setPalette(palette);
    // The viewport must not fill itself, or it would paint over the transparent base.
    m_edit->viewport()->setAutoFillBackground(false);
}

void PromptEditor::changeEvent(QEvent* event)
{
    // A palette change can switch the colour scheme, so the outline is repainted with colours
    // looked up again.
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

void PromptEditor::paintEvent(QPaintEvent*)
{
    const ColorScheme scheme = colorScheme(palette());
    // Gray is used for either end when no named colour exists for the scheme.
    const QColor top = namedColor(QStringLiteral("color/textEditorTopGradient"), scheme).value_or(Qt::gray);
    const QColor bottom = namedColor(QStringLiteral("color/textEditorBottomGradient"), scheme).value_or(Qt::gray);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-pixel pen on whole pixels inside the widget.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The gradient runs along the left side, so the colour changes top to bottom only.
    QLinearGradient gradient(outline.topLeft(), outline.bottomLeft());
    gradient.setColorAt(0.0, top);
    gradient.setColorAt(1.0, bottom);
    QPainterPath path;
    path.addRoundedRect(outline, cornerRadius, cornerRadius);
    painter.setPen(QPen(QBrush(gradient), 1.0));
    // No brush is set, so only the outline is drawn and the transparent edit shows the form behind
    // it.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}
