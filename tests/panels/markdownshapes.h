#pragma once

#include <QList>
#include <QString>

// Answers of a given length (in UTF-16 units, at least `size`) in the shapes that stress a
// markdown renderer, and one in the shape an assistant usually writes.
namespace MarkdownShapes {

// Sections of headings, prose with inline markup, lists, a table and fenced code.
inline QString typicalAnswer(qsizetype size)
{
    QString text;
    int section = 0;
    while (text.size() < size) {
        ++section;
        text += QStringLiteral("## Step %1: configure the service\n\n").arg(section);
        text += QStringLiteral("The service reads its settings from a file, so each change below takes effect after a "
                               "restart. Keep **one** change per commit, and check the `status` output before moving "
                               "on; see [the guide](https://example.com/guide/%1) for details.\n\n")
                    .arg(section);
        text += QStringLiteral("- open the file in an editor\n- set `port` to a free port\n- set `log_level` to "
                               "*info*\n- save and close\n\n");
        text += QStringLiteral("| Area | Setting | Value |\n|---|---|---|\n| network | port | %1 |\n| logs | level | "
                               "info |\n\n")
                    .arg(8000 + section);
        text += QStringLiteral("```yaml\nservice:\n  name: demo-%1\n  port: %2\n  log_level: info\n  workers: 4\n"
                               "  timeout: 30s\n```\n\n")
                    .arg(section)
                    .arg(8000 + section);
        text += QStringLiteral("1. restart the service\n2. read the log\n3. confirm the port answers\n\n");
    }
    return text;
}

inline QString repeated(const QString& piece, qsizetype size)
{
    QString text;
    text.reserve(size + piece.size());
    while (text.size() < size)
        text += piece;
    return text;
}

// One paragraph of short lines: no blank line anywhere.
inline QString paragraphOfShortLines(qsizetype size)
{
    return repeated(QStringLiteral("a short line of the paragraph\n"), size);
}

// One line of words, no line break at all.
inline QString singleLine(qsizetype size)
{
    return repeated(QStringLiteral("word "), size);
}

// One line without a single blank, as a minified file or a long log line is.
inline QString lineWithoutSpaces(qsizetype size)
{
    return repeated(QStringLiteral("aGVsbG8sd29ybGQ/"), size);
}

// "`a`a`a...": a code span opens and closes at every other character.
inline QString backtickPairs(qsizetype size)
{
    return repeated(QStringLiteral("`a"), size);
}

// A fence that is never closed, with lines of code.
inline QString unclosedCodeBlock(qsizetype size)
{
    return QStringLiteral("```cpp\n") + repeated(QStringLiteral("for (int i = 0; i < n; ++i) total += i;\n"), size);
}

// Headings of one letter, each its own block: the most blocks a text of this length can make.
inline QString headings(qsizetype size)
{
    return repeated(QStringLiteral("# H\n\n"), size);
}

// Fenced code blocks of one short line each, one after the other.
inline QString smallCodeBlocks(qsizetype size)
{
    return repeated(QStringLiteral("```\nx = 1\n```\n\n"), size);
}

struct Shape
{
    const char* name;
    QString (*make)(qsizetype size);
};

// The shapes the benchmark and the tests stream; each renders in time linear in its length.
inline QList<Shape> hostileShapes()
{
    return {{"paragraph of short lines", &paragraphOfShortLines},
            {"single line", &singleLine},
            {"line without spaces", &lineWithoutSpaces},
            {"backtick pairs", &backtickPairs},
            {"unclosed code block", &unclosedCodeBlock},
            {"headings", &headings},
            {"small code blocks", &smallCodeBlocks}};
}

} // namespace MarkdownShapes
