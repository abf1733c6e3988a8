#include "app/rootviewmodel.h"
#include "paintedpixels.h"
#include "store/datacontroller.h"
#include "store/keychain.h"
#include "store/userdefaults.h"
#include "store/userdefaultsstore.h"
#include "support/testsupport.h"
#include "themes/appearance.h"
#include "themes/namedcolors.h"
#include "themes/namedimages.h"
#include "themes/theme.h"

#include <QApplication>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

class TestLookAndFeel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The bubbles ask for 21 colours by name: a request background for every theme but
    // ChatGPT, a request text colour for all ten, and the two answer colours.
    void bubbleColoursExist()
    {
        QStringList names{QStringLiteral("color/whatsapp/ai-bubble-background"),
                          QStringLiteral("color/whatsapp/ai-text")};
        for (Theme theme : allThemes) {
            if (theme != Theme::chatgpt)
                names.append(QStringLiteral("color/%1/user-bubble-background").arg(rawValue(theme)));
            names.append(QStringLiteral("color/%1/user-text").arg(rawValue(theme)));
        }
        QCOMPARE(names.size(), 21);
        names << QStringLiteral("color/settingsBackgroundColor") << QStringLiteral("color/textEditorTopGradient")
              << QStringLiteral("color/textEditorBottomGradient");
        for (const QString& name : names) {
            for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
                const std::optional<QColor> color = namedColor(name, scheme);
                QVERIFY2(color && color->isValid() && color->alpha() == 255, qPrintable(name));
            }
        }
        const QStringList defined = namedColorNames();
        QCOMPARE(QSet<QString>(names.begin(), names.end()), QSet<QString>(defined.begin(), defined.end()));
        QCOMPARE(namedColor(QStringLiteral("color/chatgpt/user-bubble-background"), ColorScheme::light), std::nullopt);
        QCOMPARE(namedColor(QStringLiteral("color/WhatsApp/ai-text"), ColorScheme::light), std::nullopt);
    }

    // Request text stays readable on its bubble in both variants.
    void requestTextContrasts()
    {
        for (Theme theme : allThemes) {
            if (theme == Theme::chatgpt)
                continue;
            for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
                const QColor back =
                    *namedColor(QStringLiteral("color/%1/user-bubble-background").arg(rawValue(theme)), scheme);
                const QColor text = *namedColor(QStringLiteral("color/%1/user-text").arg(rawValue(theme)), scheme);
                QVERIFY2(qAbs(back.lightness() - text.lightness()) >= 100, qPrintable(rawValue(theme)));
            }
        }
    }

    void namedImages_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* id :
             {"openai", "ollama", "groq", "anthropic", "togetherai", "openrouter", "perplexityai", "quorvelin"})
            QTest::newRow(id) << QStringLiteral("icon/") + QLatin1String(id);
    }

    void namedImages()
    {
        QFETCH(QString, name);
        const std::optional<QIcon> icon = namedImage(name);
        QVERIFY(icon && !icon->isNull());
        QVERIFY(paintedPixels(icon->pixmap(QSize(16, 16)).toImage()) >= 64);
        QVERIFY(namedImageNames().contains(name));
    }

    void unknownImages()
    {
        for (const QString& name :
             {QStringLiteral("icon/perplexity"), QStringLiteral("openai"), QStringLiteral("icon/"),
              QStringLiteral("icon/OpenAI"), QStringLiteral("icon/../images/openai")})
            QVERIFY2(!namedImage(name), qPrintable(name));
    }

    void appearance()
    {
        AppearanceController controller;
        QSignalSpy dark(&controller, &AppearanceController::darkChanged);

        controller.apply(Appearance::light);
        QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
        QCOMPARE(QApplication::palette().color(QPalette::Window),
                 AppearanceController::lightPalette().color(QPalette::Window));
        QCOMPARE(QApplication::palette().color(QPalette::Text),
                 AppearanceController::lightPalette().color(QPalette::Text));
        QVERIFY(!controller.isDark());

        controller.apply(Appearance::dark);
        QCOMPARE(controller.appearance(), Appearance::dark);
        QCOMPARE(QApplication::palette().color(QPalette::Window),
                 AppearanceController::darkPalette().color(QPalette::Window));
        QCOMPARE(QApplication::palette().color(QPalette::Base),
                 AppearanceController::darkPalette().color(QPalette::Base));
        QVERIFY(controller.isDark());
        QCOMPARE(dark.count(), 1);
        QCOMPARE(colorScheme(QApplication::palette()), ColorScheme::dark);

        // Automatic sets no colour of its own: every role is the desktop's (or, with no
        // desktop palette, the style's), and changes of it reach the windows.
        controller.apply(Appearance::automatic);
        QCOMPARE(QApplication::palette().resolveMask(), QPalette::ResolveMask(0));
        QCOMPARE(controller.isDark(), colorScheme(QApplication::palette()) == ColorScheme::dark);
        QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    }

    // The windows follow the appearance setting of the central state as it changes.
    void followsTheSetting()
    {
        TemporaryHome home;
        UserDefaults defaults(home.configHome() + QStringLiteral("/quorvelin/settings.json"));
        UserDefaultsStore store(defaults);
        Keychain keychain(QStringLiteral("com.morvendal.quorvelin.test"));
        DataController data;
        QVERIFY(!data.open(home.dataHome() + QStringLiteral("/quorvelin/private.sqlite")));
        RootViewModel root(data, store, keychain);

        AppearanceController controller;
        controller.follow(root);
        QCOMPARE(controller.appearance(), Appearance::dark); // the setting's default
        QVERIFY(controller.isDark());

        root.setAppearance(Appearance::light);
        QCOMPARE(controller.appearance(), Appearance::light);
        QCOMPARE(QApplication::palette().color(QPalette::Window),
                 AppearanceController::lightPalette().color(QPalette::Window));
        QVERIFY(!controller.isDark());

        root.setAppearance(Appearance::dark);
        QCOMPARE(QApplication::palette().color(QPalette::Window),
                 AppearanceController::darkPalette().color(QPalette::Window));
    }

    // Text on the palettes' own backgrounds stays readable.
    void palettesContrast()
    {
        for (const QPalette& p : {AppearanceController::lightPalette(), AppearanceController::darkPalette()}) {
            for (auto [text, back] :
                 {std::pair{QPalette::WindowText, QPalette::Window}, std::pair{QPalette::Text, QPalette::Base},
                  std::pair{QPalette::ButtonText, QPalette::Button},
                  std::pair{QPalette::HighlightedText, QPalette::Highlight}})
                QVERIFY(qAbs(p.color(text).lightness() - p.color(back).lightness()) >= 100);
        }
        QCOMPARE(colorScheme(AppearanceController::lightPalette()), ColorScheme::light);
        QCOMPARE(colorScheme(AppearanceController::darkPalette()), ColorScheme::dark);
    }
};

QTEST_MAIN(TestLookAndFeel)
#include "tst_lookandfeel.moc"
