#include "store/sharedinstance.h"
#include "store/userdefaults.h"
#include "support/testsupport.h"
#include "themes/appearance.h"
#include "themes/messageview.h"
#include "themes/namedcolors.h"
#include "themes/themepreference.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <memory>

namespace {

using Dir = ChatBubbleDirection;

QString describe(Theme theme, Dir direction)
{
    return rawValue(theme) + (direction == Dir::left ? QStringLiteral(" left") : QStringLiteral(" right"));
}

// A content of a fixed size that paints nothing, so every pixel shows the bubble.
QWidget* blankContent(QSize size = QSize(80, 40))
{
    auto* content = new QWidget;
    content->setFixedSize(size);
    return content;
}

// Lays the bubble out at its preferred size, as the conversation's rows do.
void layOut(QWidget& view)
{
    view.resize(view.sizeHint());
    if (view.layout())
        view.layout()->setGeometry(view.rect());
}

// The view alone, without a window background: what the bubble does not paint stays transparent.
QImage renderAlone(QWidget& view)
{
    layOut(view);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QColor named(const QString& name, ColorScheme scheme = ColorScheme::light)
{
    const std::optional<QColor> color = namedColor(name, scheme);
    return color.value_or(QColor());
}

bool near(QRgb pixel, const QColor& color)
{
    return qAbs(qRed(pixel) - color.red()) <= 2 && qAbs(qGreen(pixel) - color.green()) <= 2 &&
           qAbs(qBlue(pixel) - color.blue()) <= 2 && qAlpha(pixel) == 255;
}

// The application palette changes, and every window hears of it. (A running application tells
// its windows itself; a test has no running event loop, so it delivers the news by hand.)
void switchApplicationPalette(const QPalette& palette)
{
    QApplication::setPalette(palette);
    QEvent changed(QEvent::ApplicationPaletteChange);
    for (QWidget* window : QApplication::topLevelWidgets())
        QCoreApplication::sendEvent(window, &changed);
}

// One exchange as the conversation shows it: the request at the right, the answer at the left.
std::unique_ptr<QWidget> conversation(Theme theme, const QPalette& palette)
{
    auto window = std::make_unique<QWidget>();
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    auto* rows = new QVBoxLayout(window.get());
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(12);

    auto* request = new QLabel(QStringLiteral("Can you sum up this paragraph in one line?"));
    auto* requestRow = new QHBoxLayout;
    requestRow->addStretch(1);
    requestRow->addWidget(new MessageView(theme, Dir::right, request));
    rows->addLayout(requestRow);

    auto* answer =
        new QLabel(QStringLiteral("It argues that small teams ship faster\nwhen they own their whole stack."));
    auto* answerRow = new QHBoxLayout;
    answerRow->addWidget(new MessageView(theme, Dir::left, answer));
    answerRow->addStretch(1);
    rows->addLayout(answerRow);

    window->resize(420, 10);
    window->adjustSize();
    window->resize(420, window->height());
    return window;
}

} // namespace

class TestMessageView : public QObject
{
    Q_OBJECT

    TemporaryHome m_home;
    QPalette m_startPalette;

private Q_SLOTS:
    void initTestCase()
    {
        m_startPalette = QApplication::palette();
        QApplication::setPalette(AppearanceController::lightPalette());
    }

    void cleanup() { QApplication::setPalette(AppearanceController::lightPalette()); }

    void cleanupTestCase() { QApplication::setPalette(m_startPalette); }

    void insets_data()
    {
        QTest::addColumn<Theme>("theme");
        QTest::addColumn<Dir>("direction");
        QTest::addColumn<QMargins>("margins");
        // left, top, right, bottom: B on the bubble's own side.
        const QList<std::tuple<Theme, int, int, int>> table{{Theme::whatsapp, 15, 20, 13},  {Theme::chatgpt, 0, 0, 0},
                                                            {Theme::imessage, 13, 17, 13},  {Theme::viber, 13, 13, 13},
                                                            {Theme::signal, 13, 13, 13},    {Theme::line, 13, 18, 15},
                                                            {Theme::kakao, 13, 18, 15},     {Theme::wechat, 13, 17, 13},
                                                            {Theme::messenger, 13, 13, 13}, {Theme::zalo, 13, 13, 13}};
        for (const auto& [theme, a, b, c] : table) {
            QTest::newRow(qPrintable(describe(theme, Dir::left))) << theme << Dir::left << QMargins(b, a, c, a);
            QTest::newRow(qPrintable(describe(theme, Dir::right))) << theme << Dir::right << QMargins(c, a, b, a);
        }
    }

    void insets()
    {
        QFETCH(Theme, theme);
        QFETCH(Dir, direction);
        QFETCH(QMargins, margins);
        MessageView view(theme, direction, blankContent());
        layOut(view);
        QCOMPARE(view.content()->geometry(), QRect(QPoint(margins.left(), margins.top()), QSize(80, 40)));
        QCOMPARE(view.size(), QSize(80 + margins.left() + margins.right(), 40 + margins.top() + margins.bottom()));
    }

    void bubbleColours_data()
    {
        QTest::addColumn<Theme>("theme");
        QTest::addColumn<Dir>("direction");
        QTest::addColumn<QString>("background"); // empty: no fill at all
        QTest::addColumn<QString>("text");
        const QString answerBackground = QStringLiteral("color/whatsapp/ai-bubble-background");
        const QString answerText = QStringLiteral("color/whatsapp/ai-text");
        for (Theme t : allThemes) {
            const QString raw = rawValue(t);
            const bool plain = t == Theme::chatgpt;
            QTest::newRow(qPrintable(describe(t, Dir::right)))
                << t << Dir::right
                << (plain ? QString() : QStringLiteral("color/") + raw + QStringLiteral("/user-bubble-background"))
                << QStringLiteral("color/") + raw + QStringLiteral("/user-text");
            QTest::newRow(qPrintable(describe(t, Dir::left)))
                << t << Dir::left << (plain ? QString() : answerBackground) << answerText;
        }
    }

    // Requests take their theme's colours, answers the shared answer colours; ChatGPT fills
    // nothing. The text colour reaches the content through the palette.
    void bubbleColours()
    {
        QFETCH(Theme, theme);
        QFETCH(Dir, direction);
        QFETCH(QString, background);
        QFETCH(QString, text);
        auto* label = new QLabel(QStringLiteral("Hello"));
        MessageView view(theme, direction, label);
        QCOMPARE(label->palette().color(QPalette::WindowText), named(text));
        QCOMPARE(view.foregroundColor(), named(text));

        MessageView blank(theme, direction, blankContent());
        const QImage image = renderAlone(blank);
        const QPoint middleOfTopInset(image.width() / 2, 5);
        if (background.isEmpty()) {
            QCOMPARE(view.backgroundColor().alpha(), 0);
            for (int y = 0; y < image.height(); y += 3) {
                for (int x = 0; x < image.width(); x += 3)
                    QCOMPARE(qAlpha(image.pixel(x, y)), 0);
            }
            QCOMPARE(qAlpha(image.pixel(middleOfTopInset)), 0);
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        } else {
            QCOMPARE(view.backgroundColor(), named(background));
            QVERIFY2(near(image.pixel(middleOfTopInset), named(background)),
                     qPrintable(QColor::fromRgba(image.pixel(middleOfTopInset)).name(QColor::HexArgb)));
        }
    }

    // An answer's content is a text browser; it must let the bubble show through, not paint
    // a white box of its own.
    void textBrowserContentShowsTheBubble()
    {
        auto* browser = new QTextBrowser;
        browser->setFrameShape(QFrame::NoFrame);
        browser->setMarkdown(QStringLiteral("**Hi**"));
        browser->setFixedSize(160, 60);
        MessageView view(Theme::whatsapp, Dir::left, browser);
        switchApplicationPalette(AppearanceController::darkPalette());
        const QImage image = renderAlone(view);
        const QColor bubble = named(QStringLiteral("color/whatsapp/ai-bubble-background"), ColorScheme::dark);
        // Inside the browser, right of the short text.
        const QPoint blank = browser->geometry().topLeft() + QPoint(140, 45);
        QVERIFY2(near(image.pixel(blank), bubble), qPrintable(QColor::fromRgba(image.pixel(blank)).name()));
        QCOMPARE(browser->palette().color(QPalette::Text),
                 named(QStringLiteral("color/whatsapp/ai-text"), ColorScheme::dark));
    }

    // The bubble painted by the view keeps the outline: the tail's corner is filled and the
    // corner above it is empty, on the side the direction names.
    void viewPaintsTheOutline()
    {
        MessageView left(Theme::whatsapp, Dir::left, blankContent());
        const QImage l = renderAlone(left);
        const int bottom = l.height() - 1;
        QVERIFY(qAlpha(l.pixel(3, bottom - 1)) >= 200);      // the tail
        QCOMPARE(qAlpha(l.pixel(1, bottom - 14)), 0);        // beside it, above the tail
        QCOMPARE(qAlpha(l.pixel(l.width() - 1, bottom)), 0); // the rounded far corner
        QCOMPARE(qAlpha(l.pixel(0, 0)), 0);

        MessageView right(Theme::whatsapp, Dir::right, blankContent());
        const QImage r = renderAlone(right);
        QVERIFY(qAlpha(r.pixel(r.width() - 4, bottom - 1)) >= 200);
        QCOMPARE(qAlpha(r.pixel(r.width() - 2, bottom - 14)), 0);
        QCOMPARE(qAlpha(r.pixel(0, bottom)), 0);
    }

    // A bubble laid out at an offset inside its parent draws there (also iMessage's).
    void bubbleAtAnOffsetDrawsInPlace()
    {
        QWidget parent;
        parent.resize(300, 200);
        auto* view = new MessageView(Theme::imessage, Dir::right, blankContent(), &parent);
        layOut(*view);
        view->move(150, 100);
        QImage image(parent.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        parent.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QColor fill = named(QStringLiteral("color/imessage/user-bubble-background"));
        QVERIFY(near(image.pixel(view->geometry().center()), fill));
        QCOMPARE(qAlpha(image.pixel(5, 5)), 0);
        QCOMPARE(qAlpha(image.pixel(view->geometry().topLeft() + QPoint(view->width() / 2, -3))), 0);
    }

    void calloutFont()
    {
        auto* label = new QLabel(QStringLiteral("Hello"));
        MessageView view(Theme::signal, Dir::left, label);
        const QFont expected = MessageView::calloutFont(QApplication::font());
        QCOMPARE(label->font().pointSizeF(), expected.pointSizeF());
        QVERIFY(expected.pointSizeF() < QApplication::font().pointSizeF());
    }

    // Switching the application to the dark palette switches every bubble to the dark
    // variants, bubbles inside a window and bubbles on their own alike.
    void followsTheDarkPalette()
    {
        QWidget window;
        auto* label = new QLabel(QStringLiteral("Hello"));
        auto* request = new MessageView(Theme::kakao, Dir::right, label, &window);
        auto* answer = new MessageView(Theme::kakao, Dir::left, blankContent(), &window);
        MessageView alone(Theme::signal, Dir::right, blankContent());
        QCOMPARE(answer->backgroundColor(), named(QStringLiteral("color/whatsapp/ai-bubble-background")));

        switchApplicationPalette(AppearanceController::darkPalette());
        const QColor darkAnswer = named(QStringLiteral("color/whatsapp/ai-bubble-background"), ColorScheme::dark);
        QCOMPARE(answer->backgroundColor(), darkAnswer);
        QVERIFY(near(renderAlone(*answer).pixel(answer->width() / 2, 5), darkAnswer));
        QCOMPARE(label->palette().color(QPalette::WindowText),
                 named(QStringLiteral("color/kakao/user-text"), ColorScheme::dark));
        QCOMPARE(alone.backgroundColor(),
                 named(QStringLiteral("color/signal/user-bubble-background"), ColorScheme::dark));
        // Only the text roles and the base are the bubble's; the rest stays the window's.
        QCOMPARE(request->palette().color(QPalette::Window),
                 AppearanceController::darkPalette().color(QPalette::Window));

        switchApplicationPalette(AppearanceController::lightPalette());
        QCOMPARE(label->palette().color(QPalette::WindowText), named(QStringLiteral("color/kakao/user-text")));
        QCOMPARE(answer->backgroundColor(), named(QStringLiteral("color/whatsapp/ai-bubble-background")));
    }

    void storedPreference_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<Theme>("expected");
        QTest::newRow("nothing stored") << QVariant() << Theme::whatsapp;
        QTest::newRow("a theme") << QVariant(QStringLiteral("kakao")) << Theme::kakao;
        QTest::newRow("other capitals") << QVariant(QStringLiteral("Kakao")) << Theme::whatsapp;
        QTest::newRow("unknown") << QVariant(QStringLiteral("telegram")) << Theme::whatsapp;
        QTest::newRow("empty") << QVariant(QString()) << Theme::whatsapp;
        QTest::newRow("not text") << QVariant(true) << Theme::whatsapp;
    }

    void storedPreference()
    {
        QFETCH(QVariant, stored);
        QFETCH(Theme, expected);
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
        if (stored.isValid())
            QVERIFY(defaults.setObject(ThemePreference::key(), stored));
        ThemePreference preference(defaults);
        QCOMPARE(preference.theme(), expected);

        MessageView view(preference, Dir::right, blankContent());
        QCOMPARE(view.theme(), expected);
        QVERIFY(view.followsThemePreference());
    }

    // A change of the preference, from anywhere, changes the outline, the insets and the
    // colours of every bubble on screen; a bubble given a theme of its own stays as it is.
    void everyBubbleFollowsThePreference()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("settings.json"));
        UserDefaults defaults(file);
        ThemePreference preference(defaults);
        MessageView request(preference, Dir::right, blankContent());
        MessageView answer(preference, Dir::left, blankContent());
        MessageView fixed(Theme::viber, Dir::right, blankContent());
        QSignalSpy changed(&request, &MessageView::themeChanged);

        preference.setTheme(Theme::line);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(request.theme(), Theme::line);
        QCOMPARE(answer.theme(), Theme::line);
        QCOMPARE(fixed.theme(), Theme::viber);
        layOut(request);
        QCOMPARE(request.content()->pos(), QPoint(15, 13));
        QCOMPARE(request.backgroundColor(), named(QStringLiteral("color/line/user-bubble-background")));

        // Written by another view's preference object over the same defaults.
        QVERIFY(defaults.setObject(ThemePreference::key(), QStringLiteral("wechat")));
        QCOMPARE(request.theme(), Theme::wechat);
        QCOMPARE(answer.theme(), Theme::wechat);
        QCOMPARE(dynamic_cast<WechatShape*>(answer.bubbleShape().get()) != nullptr, true);

        // Stored as the raw value, and read back by a later start.
        UserDefaults reopened(file);
        QCOMPARE(reopened.object(ThemePreference::key()), QVariant(QStringLiteral("wechat")));

        // A stored value that names no theme shows the default.
        QVERIFY(defaults.setObject(ThemePreference::key(), QStringLiteral("Wechat")));
        QCOMPARE(request.theme(), Theme::whatsapp);

        request.setTheme(Theme::zalo);
        QVERIFY(!request.followsThemePreference());
        preference.setTheme(Theme::signal);
        QCOMPARE(request.theme(), Theme::zalo);
        QCOMPARE(answer.theme(), Theme::signal);
    }

    void sharedPreferenceDrivesDefaultBubbles()
    {
        // The program's owner registers the one preference over its settings file.
        UserDefaults defaults(m_home.configHome() + QStringLiteral("/quorvelin/settings.json"));
        ThemePreference preference(defaults);
        SharedInstance<ThemePreference> registration(preference);

        MessageView view(Dir::left, blankContent());
        QVERIFY(view.followsThemePreference());
        ThemePreference::shared().setTheme(Theme::messenger);
        QCOMPARE(view.theme(), Theme::messenger);
        QCOMPARE(defaults.object(QStringLiteral("theme")), QVariant(QStringLiteral("messenger")));
        ThemePreference::shared().setTheme(Theme::whatsapp);
        QCOMPARE(view.theme(), Theme::whatsapp);
    }

    void gallery_data()
    {
        QTest::addColumn<Theme>("theme");
        QTest::addColumn<bool>("dark");
        for (Theme t : allThemes) {
            QTest::newRow(qPrintable(rawValue(t) + QStringLiteral(" light"))) << t << false;
            QTest::newRow(qPrintable(rawValue(t) + QStringLiteral(" dark"))) << t << true;
        }
    }

    // Every theme in both directions, in a conversation as the panels lay it out. With
    // QUORVELIN_THEME_GALLERY naming a folder, the pictures are kept there for a person to look at.
    void gallery()
    {
        QFETCH(Theme, theme);
        QFETCH(bool, dark);
        const QPalette palette = dark ? AppearanceController::darkPalette() : AppearanceController::lightPalette();
        QApplication::setPalette(palette);
        const auto window = conversation(theme, palette);
        const QImage image = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);

        const ColorScheme scheme = dark ? ColorScheme::dark : ColorScheme::light;
        const auto views = window->findChildren<MessageView*>();
        QCOMPARE(views.size(), 2);
        for (MessageView* view : views) {
            // ChatGPT draws no bubble; its empty fill is checked with a blank content above.
            if (theme != Theme::chatgpt) {
                const QPoint inset = view->geometry().topLeft() + QPoint(view->width() / 2, 4);
                const QColor expected = MessageView::backgroundColor(theme, view->direction(), palette);
                QVERIFY2(near(image.pixel(inset), expected), qPrintable(describe(theme, view->direction())));
                QCOMPARE(expected,
                         *namedColor(view->direction() == Dir::right
                                         ? QStringLiteral("color/%1/user-bubble-background").arg(rawValue(theme))
                                         : QStringLiteral("color/whatsapp/ai-bubble-background"),
                                     scheme));
            }
            // The request sits at the trailing edge, the answer at the leading edge.
            if (view->direction() == Dir::right)
                QCOMPARE(view->geometry().right(), window->width() - 16 - 1);
            else
                QCOMPARE(view->geometry().left(), 16);
        }

        const QByteArray folder = qgetenv("QUORVELIN_THEME_GALLERY");
        if (!folder.isEmpty()) {
            QDir().mkpath(QString::fromLocal8Bit(folder));
            const QString file =
                QDir(QString::fromLocal8Bit(folder))
                    .filePath(rawValue(theme) + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")) +
                              QStringLiteral(".png"));
            QVERIFY(image.save(file));
        }
    }
};

QTEST_MAIN(TestMessageView)
#include "tst_messageview.moc"
