#pragma once

#include "panels/markdownview.h"

#include <QAbstractTextDocumentLayout>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>

// What a markdown view draws, top to bottom, as bands of its document's height: a table from its
// top border to its bottom border, a box of code with the room around its lines, any other block
// that shows something from its first line to its last.
struct DrawnBlock
{
    QString what;
    qreal top = 0;
    qreal bottom = 0;
};

inline QList<DrawnBlock> drawnBlocks(const MarkdownView& view)
{
    QTextDocument* document = view.document();
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    QList<DrawnBlock> drawn;
    bool inCode = false;
    for (auto it = document->rootFrame()->begin(); !it.atEnd(); ++it) {
        if (auto* table = qobject_cast<QTextTable*>(it.currentFrame())) {
            inCode = false;
            const qreal border = table->format().border();
            DrawnBlock cells{QStringLiteral("table"), 1e9, -1e9};
            for (int row = 0; row < table->rows(); ++row) {
                for (int column = 0; column < table->columns(); ++column) {
                    const QTextTableCell cell = table->cellAt(row, column);
                    const QTextTableCellFormat format = cell.format().toTableCellFormat();
                    for (QTextBlock block = cell.firstCursorPosition().block();
                         block.isValid() && block.position() <= cell.lastPosition(); block = block.next()) {
                        const QRectF rect = layout->blockBoundingRect(block);
                        cells.top = std::min(cells.top, rect.top() - format.topPadding() - border);
                        cells.bottom = std::max(cells.bottom, rect.bottom() + format.bottomPadding() + border);
                    }
                }
            }
            drawn.append(cells);
            continue;
        }
        const QTextBlock block = it.currentBlock();
        if (!block.isValid())
            continue;
        const QRectF rect = layout->blockBoundingRect(block);
        if (MarkdownView::blockKind(block) == MarkdownView::BlockKind::code) {
            // Lines of one block of code follow each other without a margin, in one box.
            if (inCode && block.blockFormat().topMargin() == 0) {
                drawn.last().bottom = rect.bottom() + MarkdownView::codeBoxPadding;
            } else {
                drawn.append({QStringLiteral("code: ") + block.text(), rect.top() - MarkdownView::codeBoxPadding,
                              rect.bottom() + MarkdownView::codeBoxPadding});
            }
            inCode = true;
            continue;
        }
        inCode = false;
        if (!block.text().isEmpty())
            drawn.append({block.text(), rect.top(), rect.bottom()});
    }
    return drawn;
}

// Where two of them overlap, one line each; none when they do not.
inline QStringList overlaps(const QList<DrawnBlock>& drawn)
{
    QStringList found;
    for (qsizetype i = 1; i < drawn.size(); ++i) {
        const DrawnBlock& above = drawn.at(i - 1);
        const DrawnBlock& below = drawn.at(i);
        if (below.top < above.bottom - 0.01)
            found.append(QStringLiteral("\"%1\" (to %2) and \"%3\" (from %4)")
                             .arg(above.what.left(20))
                             .arg(above.bottom)
                             .arg(below.what.left(20))
                             .arg(below.top));
    }
    return found;
}
