/*
 * Loads small HTML bodies into one shared WebEngine view, runs the injection script on each, then
 * uses further page scripts to see where the text went. The first test's rows give the body, a
 * script reading the target's content, a script proving the other fields unchanged, and whether
 * the target is one line. The second test uses bodies with no field to type into and expects the
 * script's error with no trace of its text.
 */
#include "webenginetestsupport.h"
#include "webmode/injectionscript.h"

#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

using namespace Qt::StringLiterals;

// Which field of a page the injected script picks, against real pages in Qt WebEngine: only a
// field the user could type into, whatever form its markup takes, and a page without one is
// reported as a failure.
class InjectionScriptTest : public QObject
{
    Q_OBJECT

private:
    // Created once in initTestCase and shared by every row, each load replacing the page before
    // it.
    std::unique_ptr<QWebEngineView> m_view;

    bool load(const QByteArray& body)
    {
        QSignalSpy loaded(m_view->page(), &QWebEnginePage::loadFinished);
        m_view->setHtml(u"<!doctype html><html><body>"_s + QString::fromUtf8(body) + u"</body></html>"_s,
                        QUrl(u"http://127.0.0.1/"_s));
        return loaded.wait(30000) && loaded.first().first().toBool();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_view = std::make_unique<QWebEngineView>();
        m_view->resize(800, 600);
        m_view->show();
    }

    void cleanupTestCase() { m_view.reset(); }

    void theFieldTheUserCanTypeIntoGetsTheText_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("targetValue"); // a script giving the target's content
        QTest::addColumn<QString>("untouched");   // a script that is true when the other fields kept theirs
        QTest::addColumn<bool>("singleLine");     // a one-line field drops the separator's line breaks
        const QString valueOf = u"document.getElementById('target').value"_s;
        const QString textOf = u"document.getElementById('target').innerText"_s;
        // Every field before the target is read-only, disabled or inside a disabled fieldset, so
        // only the last textarea is eligible; each of the others must still hold "keep".
        QTest::newRow("read-only and disabled fields before the textarea")
            << QByteArray(R"(<input type="text" id="ro" readonly value="keep">
                             <input type="text" id="off" disabled value="keep">
                             <fieldset disabled><input type="text" id="inside" value="keep"></fieldset>
                             <textarea id="ta" readonly>keep</textarea>
                             <textarea id="target"></textarea>)")
            << valueOf << u"['ro', 'off', 'inside', 'ta'].every(id => document.getElementById(id).value === 'keep')"_s
            << false;
        // HTML treats a missing type, and an unknown one in the next row, as a one-line text
        // input.
        QTest::newRow("an input without a type")
            << QByteArray(R"(<input id="target">)") << valueOf << u"true"_s << true;
        QTest::newRow("an input of an unknown type")
            << QByteArray(R"(<input type="checkbox" id="box"><input type="bogus" id="target">)") << valueOf
            << u"!document.getElementById('box').checked"_s << true;
        // An empty contenteditable attribute counts as true and "false" does not; the content is
        // read as innerText since a div has no value.
        QTest::newRow("contenteditable with no value")
            << QByteArray(R"(<div contenteditable="false" id="no">keep</div>
                             <div contenteditable="" id="target" style="min-height:40px"></div>)")
            << textOf << u"document.getElementById('no').innerText === 'keep'"_s << false;
        QTest::newRow("contenteditable plaintext-only")
            << QByteArray(R"(<div contenteditable="plaintext-only" id="target" style="min-height:40px"></div>)")
            << textOf << u"true"_s << false;
    }

    void theFieldTheUserCanTypeIntoGetsTheText()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, targetValue);
        QFETCH(QString, untouched);
        QFETCH(bool, singleLine);
        QVERIFY(load(body));
        QWebEnginePage* page = m_view->page();
        // The markup in text must arrive as characters: expected compares it literally after the
        // separator.
        const QString text = u"captured <b>words</b>"_s;
        QCOMPARE(evaluate(page, injectionScript(text), QWebEngineScript::ApplicationWorld).toString(), u"ok"_s);
        QString expected = injectionSeparator + text;
        // A one-line field drops line breaks, so those of the separator are removed from the
        // expected text too.
        if (singleLine)
            expected.remove(u'\n');
        QCOMPARE(evaluate(page, targetValue).toString(), expected);
        // Besides holding the text, the target must end up focused.
        QCOMPARE(evaluate(page, u"document.activeElement.id"_s).toString(), u"target"_s);
        QVERIFY(evaluate(page, untouched).toBool());
    }

    void aPageWithoutSuchAFieldIsAFailure_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("withText");
        const QByteArray onlyLocked = R"(<input type="text" readonly value="keep"><textarea disabled></textarea>
                                         <input type="checkbox"><p>Nothing to type in</p>)";
        QTest::newRow("text, no field") << QByteArray("<p>Nothing to type in</p>") << true;
        QTest::newRow("text, only fields that cannot be typed into") << onlyLocked << true;
        QTest::newRow("focus only, no field") << QByteArray("<p>Nothing to type in</p>") << false;
    }

    void aPageWithoutSuchAFieldIsAFailure()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, withText);
        QVERIFY(load(body));
        // Without text the script is still run with nullopt, and must fail the same way on a page
        // with nothing to type into.
        const auto script = injectionScript(withText ? std::optional<QString>(u"lost"_s) : std::nullopt);
        QCOMPARE(evaluate(m_view->page(), script, QWebEngineScript::ApplicationWorld).toString(),
                 u"error: no text field found on the page"_s);
        QVERIFY(!evaluate(m_view->page(), u"document.body.innerText.includes('lost')"_s).toBool());
    }
};

WEBMODE_TEST_MAIN(InjectionScriptTest)
#include "tst_injectionscript.moc"
