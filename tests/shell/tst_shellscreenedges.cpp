#include "endtoendsupport.h"
#include "shellxserver.h"

#include <QApplication>
#include <QScreen>
#include <QSignalSpy>

// The screen-edge trigger on two monitors side by side: the pointer anywhere on the second one
// leaves it alone; pushed against that screen's outer edge, the quick-command panel opens. The
// pointer moves on a real X server and reaches the trigger through the raw input monitor. Xvfb
// cannot place two monitors side by side (its Xinerama heads overlap, and it keeps no RandR
// monitors of its own), so its one wide screen is taken as the two monitors it would be.
class ShellScreenEdgesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ShellUnderTest> app;

    // Moves the pointer as a mouse does (a relative move through XTest, which the raw input
    // monitor sees; a warp is no movement of the device), ending at `position`.
    static void movePointer(QPoint position)
    {
        xdotool({QStringLiteral("mousemove"), QString::number(position.x() - 2), QString::number(position.y())});
        xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("2"), QStringLiteral("0")});
    }

private Q_SLOTS:
    void initTestCase()
    {
        app = std::make_unique<ShellUnderTest>();
        QVERIFY(!app->startError);
        app->shell->attachDesktop();
        app->shell->launch();
        QVERIFY(QTest::qWaitForWindowExposed(app->delegate().quickCommandPanel()));
        app->delegate().quickCommandPanel()->hide();
    }
    void cleanupTestCase() { app.reset(); }

    void onlyTheOuterEdgeOfTheSecondScreenOpensThePanel()
    {
        const QRect desktop = QGuiApplication::primaryScreen()->geometry();
        const QRect first(desktop.x(), desktop.y(), desktop.width() / 2, desktop.height());
        const QRect second(first.right() + 1, desktop.y(), desktop.width() - first.width(), desktop.height());
        app->delegate().triggers().screenEdgeTrigger().setScreens([first, second] {
            return QList<QRect>{first, second};
        });
        app->core.root().setMouseOnRightScreenEdgeToShowQuickCommand(true);
        app->core.root().setMouseOnLeftScreenEdgeToShowQuickCommand(true);
        QSignalSpy shown(&app->delegate().panels(), &PanelPresenter::quickCommandPaneShown);

        // Moving about on the second screen, and across to it, opens nothing.
        for (int x = second.x() + 200; x < second.right() - 200; x += 150) {
            movePointer(QPoint(x, second.center().y()));
            QTest::qWait(30);
        }
        movePointer(QPoint(second.x() + 1, second.center().y())); // where the screens meet
        QTest::qWait(400);
        QCOMPARE(shown.count(), 0);

        movePointer(QPoint(second.right() + 2, second.center().y())); // pushed against the edge
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 5000);
        QVERIFY(app->delegate().quickCommandPanel()->isVisible());
    }
};

QUORVELIN_SHELL_TEST_MAIN(ShellScreenEdgesTest, QStringList{QStringLiteral("2048x768x24")})

#include "tst_shellscreenedges.moc"
