/*
 * A plain-text prompt editor that submits on Return and sizes itself to one or two lines. The
 * constructor removes the frame, scroll bars and background and enlarges the font. Every text
 * change and every resize calls fitHeight, which counts the laid-out lines and fixes the widget's
 * height to hold them.
 */
#include "panels/promptfield.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QTextBlock>

#include <algorithm>

namespace panels_detail {

PromptField::PromptField(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("promptField"));
    setAccessibleName(tr("Prompt"));
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont larger = font();
    // A quarter larger than the inherited font: 13 points becomes 16.25.
    larger.setPointSizeF(larger.pointSizeF() * 1.25);
    setFont(larger);
    QPalette colours = palette();
    // A transparent base lets the prompt row show through, and the viewport stops filling its own
    // background.
    colours.setColor(QPalette::Base, Qt::transparent);
    setPalette(colours);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(2);
    connect(this, &QPlainTextEdit::textChanged, this, &PromptField::fitHeight);
    // Runs once before any text exists, so the empty field already has its one-line height.
    fitHeight();
}

void PromptField::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad flag is dropped so the keypad's Enter counts the same as Return.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // Plain Return submits, and so does Return with Ctrl or Meta; only Shift or Alt turn it into a
    // new line.
    if (enter && (modifiers & (Qt::ShiftModifier | Qt::AltModifier)) == 0) {
        Q_EMIT submitted();
        event->accept();
        return;
    }
    if (enter) {
        // Inserted here rather than passed to the base editor, so Shift and Alt with Return both
        // give the same plain newline.
        insertPlainText(QStringLiteral("\n"));
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void PromptField::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    // A width change rewraps the text, which can change the line count.
    fitHeight();
}

void PromptField::fitHeight()
{
    int lines = 0;
    // Counts wrapped lines, not paragraphs, and stops once two are found; a block with no layout
    // yet counts as one.
    for (QTextBlock block = document()->begin(); block.isValid() && lines < 2; block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, 1, 2);
    // With a line spacing of 20 pixels and zero contents margins, two lines give 2*20 + 2*2 + 0 +
    // 0 + 2 = 46 pixels.
    const int height = lines * fontMetrics().lineSpacing() + 2 * int(document()->documentMargin()) +
                       contentsMargins().top() + contentsMargins().bottom() + 2;
    // Compared first so that an unchanged height does not reset the fixed size on every keystroke.
    if (height != this->height())
        setFixedHeight(height);
}

} // namespace panels_detail
