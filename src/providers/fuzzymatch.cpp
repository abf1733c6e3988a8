#include "providers/fuzzymatch.h"

#include <QHash>
#include <QTextBoundaryFinder>
#include <QVarLengthArray>

#include <algorithm>
#include <climits>

namespace {

constexpr int unfilled = INT_MIN;

// Below U+0300 every code unit is a whole grapheme cluster in normal form C, except that CR LF
// forms one cluster: such text can be compared unit by unit without segmenting it.
bool isSimpleText(const QString& text)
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

QStringList normalizedClusters(const QString& text)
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

void toSymbols(const QString& query, const QString& candidate, Symbols& out)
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

quint64 unitMask(const char16_t* units, qsizetype size)
{
    quint64 mask = 0;
    for (qsizetype i = 0; i < size; ++i)
        mask |= quint64(1) << (units[i] & 63);
    return mask;
}

// Finds the query in order inside the candidate greedily from the front and from the back: for
// each query character the first and the last column where it can sit in a complete match. False
// when the query is not found in order. Cells outside these columns never take part in a complete
// match, so the scores of the last row do not depend on them.
template <typename Q, typename C>
bool findBand(const Q* query, qsizetype queryLength, const C* candidate, qsizetype candidateLength, qsizetype* earliest,
              qsizetype* latest)
{
    qsizetype c = 0;
    for (qsizetype r = 0; r < queryLength; ++r) {
        while (c < candidateLength && candidate[c] != query[r])
            ++c;
        if (c == candidateLength)
            return false;
        earliest[r] = c++;
    }
    c = candidateLength - 1;
    for (qsizetype r = queryLength - 1; r >= 0; --r) {
        // The forward pass found query[r] at earliest[r] <= c: this stops there at the latest.
        while (candidate[c] != query[r])
            --c;
        latest[r] = c--;
    }
    return true;
}

// The score of score() below, computed over the band of findBand() only.
template <typename Q, typename C>
std::optional<int> bandedScore(const Q* query, qsizetype queryLength, const C* candidate, qsizetype candidateLength)
{
    if (queryLength == 0)
        return 0;
    if (queryLength > candidateLength)
        return std::nullopt;
    QVarLengthArray<qsizetype, 32> earliest(queryLength);
    QVarLengthArray<qsizetype, 32> latest(queryLength);
    if (!findBand(query, queryLength, candidate, candidateLength, earliest.data(), latest.data()))
        return std::nullopt;

    QVarLengthArray<int, 256> first(candidateLength);
    QVarLengthArray<int, 256> second(candidateLength);
    int* previous = first.data();
    int* current = second.data();
    for (qsizetype c = earliest[0]; c <= latest[0]; ++c)
        previous[c] = candidate[c] == query[0] ? 1 : unfilled;
    for (qsizetype r = 1; r < queryLength; ++r) {
        const Q symbol = query[r];
        long long best = LLONG_MIN; // max of value_j + j over the previous row's filled cells j < c
        qsizetype j = earliest[r - 1];
        const qsizetype lastOfPrevious = latest[r - 1];
        for (qsizetype c = earliest[r]; c <= latest[r]; ++c) {
            for (; j < c && j <= lastOfPrevious; ++j) {
                if (previous[j] != unfilled)
                    best = std::max(best, static_cast<long long>(previous[j]) + j);
            }
            current[c] = candidate[c] == symbol && best != LLONG_MIN ? int(best + 2 - c) : unfilled;
        }
        std::swap(previous, current);
    }
    // The greedy match of findBand() is a complete match: the last row has a filled cell.
    int result = INT_MIN;
    for (qsizetype c = earliest[queryLength - 1]; c <= latest[queryLength - 1]; ++c) {
        if (previous[c] != unfilled)
            result = std::max(result, previous[c]);
    }
    return result;
}

const char16_t* units(const QString& text)
{
    return reinterpret_cast<const char16_t*>(text.constData());
}

} // namespace

std::optional<FuzzyMatch> fuzzyMatch(const QString& query, const QString& candidate)
{
    Symbols symbols;
    toSymbols(query, candidate, symbols);
    FuzzyMatch match;
    match.matrix = Matrix<std::optional<int>>(symbols.candidate.size(), symbols.query.size());
    const auto found = score(symbols, [&match](qsizetype r, const auto& row) {
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (row[c] != unfilled)
                match.matrix(r, c) = row[c];
        }
    });
    if (!found)
        return std::nullopt;
    match.score = *found;
    return match;
}

std::optional<int> fuzzyMatchScore(const QString& query, const QString& candidate)
{
    if (isSimpleText(query) && isSimpleText(candidate))
        return bandedScore(units(query), query.size(), units(candidate), candidate.size());
    Symbols symbols;
    toSymbols(query, candidate, symbols);
    return bandedScore(symbols.query.constData(), symbols.query.size(), symbols.candidate.constData(),
                       symbols.candidate.size());
}

FuzzyCandidates::FuzzyCandidates(const QStringList& candidates)
{
    m_entries.reserve(candidates.size());
    for (const QString& candidate : candidates) {
        Entry entry;
        entry.folded = candidate.toLower();
        entry.simple = isSimpleText(entry.folded);
        if (entry.simple)
            entry.mask = unitMask(units(entry.folded), entry.folded.size());
        else
            entry.clusters = normalizedClusters(entry.folded);
        m_entries.append(std::move(entry));
    }
}

QList<FuzzyRanking> FuzzyCandidates::rank(const QString& query) const
{
    const QString folded = query.toLower();
    const bool simpleQuery = isSimpleText(folded);
    const quint64 queryMask = simpleQuery ? unitMask(units(folded), folded.size()) : 0;

    // Characters by number, as toSymbols() names them: the query's clusters get names of their own,
    // every other cluster never matches. Simple text is one cluster per code unit.
    QHash<QString, int> ids;
    QVarLengthArray<int, 64> querySymbols;
    for (const QString& cluster : normalizedClusters(folded)) {
        const auto it = ids.constFind(cluster);
        const int id = it != ids.cend() ? *it : int(ids.size());
        if (it == ids.cend())
            ids.insert(cluster, id);
        querySymbols.append(id);
    }
    QHash<char16_t, int> unitIds;
    for (auto it = ids.cbegin(); it != ids.cend(); ++it) {
        if (it.key().size() == 1)
            unitIds.insert(it.key().at(0).unicode(), it.value());
    }

    QList<FuzzyRanking> ranking;
    QVarLengthArray<int, 256> candidateSymbols;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry& entry = m_entries.at(i);
        std::optional<int> found;
        if (simpleQuery && entry.simple) {
            // A candidate lacking one of the query's characters cannot hold the query in order.
            if ((entry.mask & queryMask) != queryMask)
                continue;
            found = bandedScore(units(folded), folded.size(), units(entry.folded), entry.folded.size());
        } else {
            candidateSymbols.clear();
            if (entry.simple) {
                for (const QChar unit : entry.folded)
                    candidateSymbols.append(unitIds.value(unit.unicode(), -1));
            } else {
                for (const QString& cluster : entry.clusters)
                    candidateSymbols.append(ids.value(cluster, -1));
            }
            found = bandedScore(querySymbols.constData(), querySymbols.size(), candidateSymbols.constData(),
                                candidateSymbols.size());
        }
        if (found)
            ranking.append({i, *found});
    }
    std::stable_sort(ranking.begin(), ranking.end(),
                     [](const FuzzyRanking& a, const FuzzyRanking& b) { return a.score > b.score; });
    return ranking;
}

QList<FuzzyRanking> fuzzyRank(const QString& query, const QStringList& candidates)
{
    return FuzzyCandidates(candidates).rank(query);
}
