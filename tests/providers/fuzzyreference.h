#pragma once

#include "providers/fuzzymatch.h"

#include <QHash>
#include <QTextBoundaryFinder>
#include <QVarLengthArray>

#include <algorithm>
#include <climits>

// The ranking in its plainest form, kept apart from the matcher under test: every candidate is
// lower-cased on every call and every score runs the whole matrix. The prepared ranking must give
// exactly its scores and its order.
namespace reference {

constexpr int unfilled = INT_MIN;

// Below U+0300 every code unit is a whole grapheme cluster in normal form C, except that CR LF
// forms one cluster: such text can be compared unit by unit without segmenting it.
inline bool isSimpleText(const QString& text)
{
    const char16_t* data = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] >= 0x300)
            return false;
        if (data[i] == u'\r' && i + 1 < size && data[i + 1] == u'\n')
            return false;
    }
    return true;
}

inline QStringList normalizedClusters(const QString& text)
{
    QStringList clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        clusters.append(text.mid(start, end - start).normalized(QString::NormalizationForm_C));
        start = end;
    }
    return clusters;
}

// Query and candidate as sequences of symbols where equal symbols are equal characters.
struct Symbols
{
    QVarLengthArray<int, 64> query;
    QVarLengthArray<int, 256> candidate;
};

inline void toSymbols(const QString& query, const QString& candidate, Symbols& out)
{
    if (isSimpleText(query) && isSimpleText(candidate)) {
        for (const QChar c : query)
            out.query.append(c.unicode());
        for (const QChar c : candidate)
            out.candidate.append(c.unicode());
        return;
    }
    // Only the query's clusters need names of their own; any other cluster never matches.
    QHash<QString, int> ids;
    for (const QString& cluster : normalizedClusters(query)) {
        const auto it = ids.constFind(cluster);
        const int id = it != ids.cend() ? *it : int(ids.size());
        if (it == ids.cend())
            ids.insert(cluster, id);
        out.query.append(id);
    }
    for (const QString& cluster : normalizedClusters(candidate))
        out.candidate.append(ids.value(cluster, -1));
}

// One pass per query character. A cell's score is 1 + max over earlier filled cells j of the
// previous row of (value_j - (c - j - 1)) = max_j(value_j + j) + 2 - c, so a running maximum of
// value_j + j replaces the look-back and the whole match costs query length x candidate length.
// The row is updated in place: a cell reads the previous row's value at its own column before
// overwriting it, and that value only joins the maximum for the columns after it.
template <typename RowSink> std::optional<int> score(const Symbols& s, RowSink&& sink)
{
    const qsizetype width = s.candidate.size();
    if (s.query.isEmpty())
        return 0;
    if (s.query.size() > width)
        return std::nullopt;

    QVarLengthArray<int, 256> row(width);
    bool any = false;
    for (qsizetype c = 0; c < width; ++c) {
        row[c] = s.candidate[c] == s.query[0] ? 1 : unfilled;
        any = any || row[c] != unfilled;
    }
    if (!any)
        return std::nullopt;
    sink(0, row);

    for (qsizetype r = 1; r < s.query.size(); ++r) {
        const int symbol = s.query[r];
        long long best = LLONG_MIN; // max of value_j + j over the previous row's filled cells j < c
        any = false;
        for (qsizetype c = 0; c < width; ++c) {
            const int previous = row[c];
            if (s.candidate[c] == symbol && best != LLONG_MIN) {
                row[c] = int(best + 2 - c);
                any = true;
            } else {
                row[c] = unfilled;
            }
            if (previous != unfilled)
                best = std::max(best, static_cast<long long>(previous) + c);
        }
        if (!any)
            return std::nullopt;
        sink(r, row);
    }
    int result = INT_MIN;
    for (const int value : row) {
        if (value != unfilled)
            result = std::max(result, value);
    }
    return result;
}

inline std::optional<int> fuzzyMatchScore(const QString& query, const QString& candidate)
{
    Symbols symbols;
    toSymbols(query, candidate, symbols);
    return score(symbols, [](qsizetype, const auto&) {});
}

inline QList<FuzzyRanking> fuzzyRank(const QString& query, const QStringList& candidates)
{
    const QString loweredQuery = query.toLower();
    QList<FuzzyRanking> ranking;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (const auto found = reference::fuzzyMatchScore(loweredQuery, candidates.at(i).toLower()))
            ranking.append({i, *found});
    }
    std::stable_sort(ranking.begin(), ranking.end(),
                     [](const FuzzyRanking& a, const FuzzyRanking& b) { return a.score > b.score; });
    return ranking;
}

} // namespace reference
