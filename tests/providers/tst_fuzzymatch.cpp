/*
 * Checks the fuzzy matcher from providers/fuzzymatch.h in four ways: hand-worked score tables,
 * fixed matrix cells, 20000 random query/candidate pairs compared with lookBackScore, and
 * grapheme-cluster cases where composed, decomposed and multi-unit characters must each count as
 * one character. On every such row, fuzzyMatch, fuzzyMatchScore and the score stored in a match
 * must agree. Ranking is checked on a small list of titles. FuzzyCandidates::rank is compared
 * place by place with reference::fuzzyRank from fuzzyreference.h. The random tests use fixed
 * seeds, so a failing pair reproduces on every run.
 */
#include "fuzzyreference.h"
#include "providers/fuzzymatch.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The matcher's definition taken literally: every filled cell looks back over the whole
// previous row. Slow, but obviously right; the fast matcher must agree with it everywhere.
std::optional<int> lookBackScore(const QString& query, const QString& candidate)
{
    // Rows are query characters and columns are candidate characters. Cell (r, c) lives at r * w +
    // c and holds the best score of a placement whose r-th query character sits at column c, or
    // nothing.
    const qsizetype h = query.size();
    const qsizetype w = candidate.size();
    // An empty query scores 0 against anything, the empty candidate included, as the "empty query"
    // rows expect.
    if (h == 0)
        return 0;
    QList<std::optional<int>> cells(w * h);
    for (qsizetype r = 0; r < h; ++r) {
        // Row r only starts one column past the leftmost filled cell of row r - 1. That cell
        // always exists, because a row with no filled cell has already returned.
        qsizetype start = 0;
        if (r > 0) {
            start = -1;
            for (qsizetype j = 0; j < w && start < 0; ++j) {
                if (cells[(r - 1) * w + j])
                    start = j + 1;
            }
        }
        bool filled = false;
        for (qsizetype c = start; c < w; ++c) {
            if (candidate[c] != query[r])
                continue;
            // The first query character scores 1 wherever it matches, so a prefix before it costs
            // nothing: "ab" in "xab" scores 2.
            if (r == 0) {
                cells[c] = 1;
                filled = true;
                continue;
            }
            std::optional<int> best;
            // Each filled cell left of c is a possible predecessor, charged one point per skipped
            // column. For "ac" in "abc", cell (0,0) is 1, so (1,2) is 1 + (1 - 1) = 1.
            for (qsizetype j = 0; j < c; ++j) {
                if (const auto v = cells[(r - 1) * w + j]) {
                    const int value = *v - int(c - j - 1);
                    best = best ? std::max(*best, value) : value;
                }
            }
            // A match with no predecessor to its left stays empty.
            if (best) {
                cells[r * w + c] = 1 + *best;
                filled = true;
            }
        }
        // A query character that fits nowhere in order ends the search with no match.
        if (!filled)
            return std::nullopt;
    }
    // The score is the best cell of the last row. For "ab" in "a__ab", cell (1,4) takes 1 + max(1
    // - 3, 1 - 0) = 2.
    std::optional<int> result;
    for (qsizetype c = 0; c < w; ++c) {
        if (const auto v = cells[(h - 1) * w + c])
            result = result ? std::max(*result, *v) : *v;
    }
    return result;
}

QString randomText(QRandomGenerator& random, int maxLength, const QString& alphabet)
{
    QString text;
    // The length is drawn from 0 to maxLength inclusive, so empty texts are among the cases.
    const int length = random.bounded(maxLength + 1);
    for (int i = 0; i < length; ++i)
        text.append(alphabet.at(random.bounded(int(alphabet.size()))));
    return text;
}

} // namespace

class TestFuzzyMatch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void scores_data();
    void scores();
    void matrixCells();
    void agreesWithLookBackDefinition();
    void graphemeClusters_data();
    void graphemeClusters();
    void ranking();
    void preparedRankingAgreesWithThePlainOne();
};

void TestFuzzyMatch::scores_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("candidate");
    // An empty optional in this column means the pair must not match at all.
    QTest::addColumn<std::optional<int>>("score");
    const auto none = std::optional<int>();
    QTest::newRow("unbroken run") << u"ab"_s << u"ab"_s << std::optional(2);
    QTest::newRow("run after a prefix") << u"ab"_s << u"xab"_s << std::optional(2);
    QTest::newRow("one skipped") << u"ac"_s << u"abc"_s << std::optional(1);
    QTest::newRow("repeated letter") << u"aa"_s << u"aa"_s << std::optional(2);
    QTest::newRow("wrong order") << u"ba"_s << u"ab"_s << none;
    QTest::newRow("two gaps") << u"abc"_s << u"a_b_c"_s << std::optional(1);
    // 1 + (1 - 4) = -2: four skipped columns outweigh the run, yet a match is still reported.
    QTest::newRow("negative still matches") << u"ab"_s << u"a1234b"_s << std::optional(-2);
    QTest::newRow("empty query") << QString() << u"anything"_s << std::optional(0);
    QTest::newRow("empty query and candidate") << QString() << QString() << std::optional(0);
    QTest::newRow("empty candidate") << u"a"_s << QString() << none;
    QTest::newRow("query longer than candidate") << u"abc"_s << u"ab"_s << none;
    QTest::newRow("missing letter") << u"az"_s << u"abc"_s << none;
    QTest::newRow("case matters") << u"A"_s << u"a"_s << none;
    QTest::newRow("best of several placements") << u"ab"_s << u"a__ab"_s << std::optional(2);
    // The 'b' before the only 'a' has no predecessor, so only the later "ab" counts.
    QTest::newRow("only after leftmost previous") << u"ab"_s << u"bab"_s << std::optional(2);
}

void TestFuzzyMatch::scores()
{
    QFETCH(QString, query);
    QFETCH(QString, candidate);
    QFETCH(std::optional<int>, score);
    const auto match = fuzzyMatch(query, candidate);
    // All three entry points must agree: whether there is a match, the plain score, and the score
    // stored in the match.
    QCOMPARE(match.has_value(), score.has_value());
    QCOMPARE(fuzzyMatchScore(query, candidate), score);
    if (match)
        QCOMPARE(match->score, *score);
}

void TestFuzzyMatch::matrixCells()
{
    // With two equal letters, row 1 column 0 stays empty because nothing lies to its left, and
    // cell (1,1) is 1 + 1.
    const auto match = fuzzyMatch(u"aa"_s, u"aa"_s);
    QVERIFY(match);
    QCOMPARE(match->matrix.width, 2);
    QCOMPARE(match->matrix.height, 2);
    QCOMPARE(match->matrix.at(0, 0), std::optional(1));
    QCOMPARE(match->matrix.at(0, 1), std::optional(1));
    QCOMPARE(match->matrix.at(1, 0), std::optional<int>());
    QCOMPARE(match->matrix.at(1, 1), std::optional(2));

    const auto gap = fuzzyMatch(u"ac"_s, u"abcc"_s);
    QVERIFY(gap);
    // Cell (1,3) is 1 + (1 - 2) = 0, lower than (1,2), so the score takes the better cell, 1.
    QCOMPARE(gap->matrix.at(1, 2), std::optional(1));
    QCOMPARE(gap->matrix.at(1, 3), std::optional(0));
    QCOMPARE(gap->score, 1);
}

void TestFuzzyMatch::agreesWithLookBackDefinition()
{
    // Small alphabets make repeated letters and several placements common, and the fixed seed
    // makes any failure reproducible.
    QRandomGenerator random(20261212);
    for (int i = 0; i < 20000; ++i) {
        const QString query = randomText(random, 5, u"abc"_s);
        const QString candidate = randomText(random, 14, u"abcd"_s);
        const auto expected = lookBackScore(query, candidate);
        const auto match = fuzzyMatch(query, candidate);
        if (match.has_value() != expected.has_value() || (match && match->score != *expected) ||
            fuzzyMatchScore(query, candidate) != expected)
            QFAIL(qPrintable(u"query \"%1\" candidate \"%2\""_s.arg(query, candidate)));
    }
}

void TestFuzzyMatch::graphemeClusters_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<std::optional<int>>("score");
    // The same accented letter, written once as one code point and once as a base letter plus a
    // combining accent.
    const QString composedE = QString(QChar(0xE9));
    const QString decomposedE = u"e"_s + QChar(0x301);
    QTest::newRow("composed query, decomposed candidate")
        << (u"caf"_s + composedE) << (u"caf"_s + decomposedE) << std::optional(4);
    QTest::newRow("decomposed query, composed candidate")
        << (u"caf"_s + decomposedE) << (u"le caf"_s + composedE) << std::optional(4);
    QTest::newRow("accent is not the bare letter") << u"cafe"_s << (u"caf"_s + decomposedE) << std::optional<int>();
    // The base letter with its mark is one character that differs from the bare "e", and no other
    // "e" follows, so the query fails at its first letter.
    QTest::newRow("a combining mark is no character of its own")
        << u"ex"_s << (decomposedE + u"x"_s) << std::optional<int>();
    // An emoji with a skin-tone modifier and a flag are one character each, so one gap.
    QTest::newRow("emoji clusters count once")
        << u"ab"_s << (u"a"_s + QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD") + u"b"_s) << std::optional(1);
    // CR LF counts as one skipped character, so the score is 1 + (1 - 1) = 1.
    QTest::newRow("crlf is one character") << u"ab"_s << u"a\r\nb"_s << std::optional(1);
    // Both normalize to the same single character, which matches after the prefix "x" with score
    // 1.
    QTest::newRow("angstrom sign equals A with ring")
        << QString(QChar(0x212B)) << (u"x"_s + QChar(0xC5)) << std::optional(1);
}

void TestFuzzyMatch::graphemeClusters()
{
    QFETCH(QString, query);
    QFETCH(QString, candidate);
    QFETCH(std::optional<int>, score);
    QCOMPARE(fuzzyMatchScore(query, candidate), score);
    // Whenever a match exists, the matrix has one row per UTF-16 unit of the query after NFC
    // normalization, so a decomposed accent gives one row, not two.
    if (const auto match = fuzzyMatch(query, candidate))
        QCOMPARE(match->matrix.height, query.normalized(QString::NormalizationForm_C).size());
}

void TestFuzzyMatch::ranking()
{
    const QStringList titles{u"Summarize"_s, u"Translate to English"_s, u"Fix spelling"_s, u"TL;DR"_s,
                             u"Explain this"_s};
    // The capitals run unbroken in the second title, giving five points, and no other title holds
    // them in order.
    const QList<FuzzyRanking> ranked = fuzzyRank(u"TRANS"_s, titles);
    QCOMPARE(ranked.size(), 1);
    QCOMPARE(ranked.first().index, 1);
    QCOMPARE(ranked.first().score, 5);

    const QList<FuzzyRanking> s = fuzzyRank(u"s"_s, titles);
    QCOMPARE(s.size(), 4);
    QCOMPARE(s.first().index, 0); // equal scores keep list order

    // An empty query scores 0 for every title, so none is dropped.
    const QList<FuzzyRanking> all = fuzzyRank(QString(), titles);
    QCOMPARE(all.size(), titles.size());
}

// Candidates prepared once and ranked for many queries give exactly the scores and order of the
// plain ranking, for titles with capitals, accents composed or not, line breaks and emoji.
void TestFuzzyMatch::preparedRankingAgreesWithThePlainOne()
{
    // The pieces mix capitals, composed and decomposed accents, CR LF, an emoji and a dotted
    // capital I.
    const QStringList pieces{u"a"_s, u"B"_s,    u"c"_s,      u"A"_s,          u" "_s, u"\u00E9"_s, u"e\u0301"_s,
                             u"E"_s, u"\r\n"_s, u"\u00C9"_s, u"\U0001F44D"_s, u"b"_s, u"\u0130"_s};
    QRandomGenerator random(4242);
    // Builds a text of 0 to maxPieces pieces, so empty titles and an empty query both occur.
    auto text = [&](int maxPieces) {
        QString result;
        const int count = random.bounded(maxPieces + 1);
        for (int i = 0; i < count; ++i)
            result += pieces.at(random.bounded(int(pieces.size())));
        return result;
    };
    for (int round = 0; round < 200; ++round) {
        QStringList titles;
        for (int i = 0; i < 60; ++i)
            titles.append(text(12));
        // The titles are prepared once per round and then ranked for twenty queries, which
        // exercises reuse of the prepared state.
        const FuzzyCandidates prepared(titles);
        for (int q = 0; q < 20; ++q) {
            const QString query = text(4);
            const QList<FuzzyRanking> expected = reference::fuzzyRank(query, titles);
            const QList<FuzzyRanking> ranked = prepared.rank(query);
            QCOMPARE(ranked.size(), expected.size());
            for (qsizetype i = 0; i < ranked.size(); ++i) {
                // Index and score must match at every place, so ties must be ordered the same way
                // too.
                if (ranked.at(i).index != expected.at(i).index || ranked.at(i).score != expected.at(i).score)
                    QFAIL(qPrintable(u"query \"%1\": place %2 differs"_s.arg(query).arg(i)));
            }
        }
    }
}

// Runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestFuzzyMatch)
#include "tst_fuzzymatch.moc"
