#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A grid stored row by row: cell (row, column) lives at row * width + column.
template <typename T> struct Matrix
{
    QList<T> array;
    qsizetype width = 0;
    qsizetype height = 0;

    Matrix() = default;
    Matrix(qsizetype columns, qsizetype rows, const T& initial = T())
        : array(columns * rows, initial), width(columns), height(rows)
    {}

    [[nodiscard]] const T& at(qsizetype row, qsizetype column) const { return array.at(row * width + column); }
    T& operator()(qsizetype row, qsizetype column) { return array[row * width + column]; }

    bool operator==(const Matrix&) const = default;
};

struct FuzzyMatch
{
    int score = 0;
    // One row per query character, one column per candidate character: the best score of a
    // match that places the row's query character at the column's candidate character.
    Matrix<std::optional<int>> matrix;
};

// Finds the query's characters in order inside the candidate: adjacent characters score one
// point each, every skipped candidate character between two matches costs one. Characters are
// grapheme clusters compared up to canonical equivalence; case matters (callers lower-case).
// None when the query cannot be found in order.
std::optional<FuzzyMatch> fuzzyMatch(const QString& query, const QString& candidate);

// The same score without keeping the matrix: what list filtering needs on every keystroke.
std::optional<int> fuzzyMatchScore(const QString& query, const QString& candidate);

struct FuzzyRanking
{
    qsizetype index = 0; // position in the candidate list
    int score = 0;
};

// Candidates prepared once for many rankings (the titles of the command list, say): lower-cased
// and cut into characters when made, so that a keystroke only matches.
class FuzzyCandidates
{
public:
    FuzzyCandidates() = default;
    explicit FuzzyCandidates(const QStringList& candidates);

    [[nodiscard]] qsizetype size() const { return m_entries.size(); }

    // Lower-cases the query, drops candidates without a match and sorts the rest best score first
    // (equal scores keep list order).
    [[nodiscard]] QList<FuzzyRanking> rank(const QString& query) const;

private:
    struct Entry
    {
        QString folded;
        quint64 mask = 0;     // one bit per (code unit % 64) present, for simple text
        QStringList clusters; // normalized grapheme clusters, for text that is not simple
        bool simple = true;
    };
    QList<Entry> m_entries;
};

// FuzzyCandidates(candidates).rank(query), for a list ranked once.
QList<FuzzyRanking> fuzzyRank(const QString& query, const QStringList& candidates);
