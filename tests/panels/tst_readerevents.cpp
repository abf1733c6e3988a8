#include "panelfixture.h"
#include "panels/footerview.h"
#include "panels/quickcommandcoordinator.h"
#include "panels/quickcommandview.h"
#include "panels/responseview.h"
#include "support/accessibilityevents.h"

#include <QAccessible>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

ViewModel::Context textContext(const QString& text)
{
    return ViewModel::Context{std::nullopt, text, std::nullopt};
}

} // namespace

// What the run panels tell a screen reader as things change, heard inside the process with the
// desktop's accessibility on (the session's AT-SPI bus): the arrival and end of an answer.
class TestReaderEvents : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void anAnswerIsToldOnlyAsItComes();
};

void TestReaderEvents::initTestCase()
{
    // Once Qt has reached the session's accessibility bus (the test's CMake turns it on).
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
}

// A screen reader hears an answer arrive and complete as it happens, and only then: the
// conversation coming back (with the panel shown again, or after Ctrl+K and new context) tells
// no old news.
void TestReaderEvents::anAnswerIsToldOnlyAsItComes()
{
    PanelFixture fx;
    ViewModel viewModel(*fx.env.root);
    QuickCommandCoordinator coordinator;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new QuickCommandView(*fx.env.root, viewModel, coordinator, fx.sheets, fx.desktop, &window);
    layout->addWidget(view);
    window.resize(640, 480);
    const auto runs = [&fx, &viewModel, view](const QString& prompt, int n) {
        view->setPrompt(prompt);
        view->handleSubmit();
        return QTest::qWaitFor([&fx, n] { return fx.server.requests.size() == n; }) &&
               PanelFixture::finished(viewModel);
    };
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    AccessibilityEvents events;
    const auto told = [&events] { return events.heard(QAccessible::ObjectShow, QAccessible::Notification); };
    const QStringList oneAnswer{u"Answer arriving"_s, u"Answer complete"_s};
    coordinator.setInput(textContext(u"abc"_s));
    QVERIFY(runs(u"Explain"_s, 1));
    QTRY_COMPARE(told(), oneAnswer);

    events.clear();
    window.hide();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(view->responseView()->isVisible());
    view->footer()->clear(); // Ctrl+K
    QVERIFY(!view->hasContent());
    coordinator.setInput(textContext(u"other words"_s));
    QVERIFY(view->responseView()->isVisible());
    QCOMPARE(told(), QStringList{});

    QVERIFY(runs(u"Again"_s, 2));
    QTRY_COMPARE(told(), oneAnswer);
}

QTEST_MAIN(TestReaderEvents)
#include "tst_readerevents.moc"
