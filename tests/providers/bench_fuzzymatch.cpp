/*
 * Times the fuzzy matcher with Qt Test's QBENCHMARK over one shared list of titles. initTestCase
 * fills m_titles before any slot runs, and every slot only reads it. The slots time four paths:
 * ranking through candidates built outside the timed block, building those candidates, ranking
 * straight from the raw list, and matching one long string.
 */
#include "providers/fuzzymatch.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

// Ranks 10,000 command-like titles for a 6-character query, as the command completion does on
// every keystroke, over titles prepared once with the command list. Goal: under 1 ms.
class BenchFuzzyMatch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void rankTenThousandTitles();
    void prepareTenThousandTitles();
    void rankTenThousandTitlesUnprepared();
    void matrixOfOneLongTitle();

private:
    QStringList m_titles;
};

void BenchFuzzyMatch::initTestCase()
{
    const QStringList words{u"Summarize"_s, u"translate"_s, u"Fix"_s,      u"grammar"_s, u"explain"_s, u"code"_s,
                            u"rewrite"_s,   u"friendly"_s,  u"email"_s,    u"bullet"_s,  u"points"_s,  u"reply"_s,
                            u"Résumé"_s,    u"shorter"_s,   u"longer"_s,   u"tone"_s,    u"to"_s,      u"French"_s,
                            u"keywords"_s,  u"SQL"_s,       u"refactor"_s, u"title"_s,   u"tweet"_s,   u"outline"_s};
    // The fixed seed yields the same 10,000 titles on every run, so timings from different runs
    // compare.
    QRandomGenerator random(7);
    for (int i = 0; i < 10000; ++i) {
        QStringList title;
        // bounded(5) gives 0..4, so each title has 2 to 6 words, drawn with repetition.
        const int count = 2 + random.bounded(5);
        for (int w = 0; w < count; ++w)
            title.append(words.at(random.bounded(int(words.size()))));
        m_titles.append(title.join(u' '));
    }
}

void BenchFuzzyMatch::rankTenThousandTitles()
{
    // Built before QBENCHMARK so only rank is timed; the cost of building is measured by its own
    // slot.
    const FuzzyCandidates candidates(m_titles);
    QList<FuzzyRanking> ranking;
    QBENCHMARK
    {
        ranking = candidates.rank(u"sumtra"_s);
    }
    QVERIFY(!ranking.isEmpty());
}

// What a change of the command list costs.
void BenchFuzzyMatch::prepareTenThousandTitles()
{
    QBENCHMARK
    {
        const FuzzyCandidates candidates(m_titles);
        QCOMPARE(candidates.size(), m_titles.size());
    }
}

void BenchFuzzyMatch::rankTenThousandTitlesUnprepared()
{
    QList<FuzzyRanking> ranking;
    QBENCHMARK
    {
        ranking = fuzzyRank(u"sumtra"_s, m_titles);
    }
    QVERIFY(!ranking.isEmpty());
}

void BenchFuzzyMatch::matrixOfOneLongTitle()
{
    // Joined, cut to 2,000 characters and lower-cased once, outside the timed block, so only the
    // match of one long candidate is measured.
    const QString candidate = m_titles.join(u' ').left(2000).toLower();
    std::optional<FuzzyMatch> match;
    QBENCHMARK
    {
        match = fuzzyMatch(u"sumtra"_s, candidate);
    }
    QVERIFY(match);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BenchFuzzyMatch bench;
    QStringList arguments = QCoreApplication::arguments();
    // A smoke run: every measured block once.
    if (qEnvironmentVariableIntValue("QUORVELIN_BENCH_SMOKE") == 1)
        arguments << u"-iterations"_s << u"1"_s;
    // Passing the possibly extended list lets -iterations 1 apply to every QBENCHMARK block of
    // every slot.
    return QTest::qExec(&bench, arguments);
}
#include "bench_fuzzymatch.moc"
