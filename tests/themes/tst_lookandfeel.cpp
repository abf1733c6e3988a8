#include "app/rootviewmodel.h"
#include "paintedpixels.h"
#include "store/datacontroller.h"
#include "store/keychain.h"
#include "store/userdefaults.h"
#include "store/userdefaultsstore.h"
#include "support/imageink.h"
#include "support/inmemorysecrets.h"
#include "support/testsupport.h"
#include "themes/appearance.h"
#include "themes/displaytext.h"
#include "themes/namedcolors.h"
#include "themes/namedimages.h"
#include "themes/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOption>
#include <QTableView>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// How many of the pixels along the rim of `area` (two pixels deep) stand out from `background`:
// a contrast of 1.5:1 is an edge the eye finds (Fusion's light outline has 1.7:1; a missing one
// about 1.1:1).
int rimPixelsStandingOut(const QImage& image, const QRect& area, const QColor& background)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const bool rim = x - area.left() < 2 || area.right() - x < 2 || y - area.top() < 2 || area.bottom() - y < 2;
            if (rim && image.rect().contains(x, y) && contrastRatio(image.pixelColor(x, y), background) >= 1.5)
                ++count;
        }
    }
    return count;
}

} // namespace

class TestLookAndFeel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The bubbles ask for their colours by name: a request background for every theme but
    // ChatGPT, a request text colour for every theme, and the two answer colours.
    void bubbleColoursExist()
    {
        QStringList names{QStringLiteral("color/whatsapp/ai-bubble-background"),
                          QStringLiteral("color/whatsapp/ai-text")};
        for (Theme theme : allThemes) {
            if (theme != Theme::chatgpt)
                names.append(QStringLiteral("color/%1/user-bubble-background").arg(rawValue(theme)));
            names.append(QStringLiteral("color/%1/user-text").arg(rawValue(theme)));
        }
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
        QVERIFY(AppearanceController::isApplicationStyle(QApplication::style()));
        QCOMPARE(qobject_cast<QProxyStyle*>(QApplication::style())->baseStyle()->name().toLower(), u"fusion");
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
        QVERIFY(AppearanceController::isApplicationStyle(QApplication::style()));
    }

    // The windows follow the appearance setting of the central state as it changes.
    void followsTheSetting()
    {
        TemporaryHome home;
        UserDefaults defaults(home.configHome() + QStringLiteral("/quorvelin/settings.json"));
        UserDefaultsStore store(defaults);
        Keychain keychain(QStringLiteral("com.morvendal.quorvelin.test"), InMemorySecrets::make());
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

    // Every box and field has an outline that shows on the window, in both appearances: a box
    // without one is a dark square on the dark window, and a ticked one a bare tick.
    void boxesAndFieldsHaveAVisibleEdge_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("control");
        for (const bool dark : {false, true}) {
            const char* scheme = dark ? "dark" : "light";
            for (const char* control : {"unticked box", "ticked box", "radio button", "line edit", "table Show cell"})
                QTest::addRow("%s, %s", scheme, control) << dark << QString::fromLatin1(control);
        }
    }
    void boxesAndFieldsHaveAVisibleEdge()
    {
        QFETCH(bool, dark);
        QFETCH(QString, control);
        AppearanceController controller;
        controller.apply(dark ? Appearance::dark : Appearance::light);
        const QColor window = QApplication::palette().color(QPalette::Window);

        QWidget host;
        host.resize(200, 80);
        QStandardItemModel model(1, 1);
        QWidget* widget = nullptr;
        // Where the outline has to be, in the widget's coordinates, once it is laid out.
        std::function<QRect()> edgeArea;
        if (control.endsWith(u"box") || control == u"radio button") {
            QAbstractButton* button = nullptr;
            if (control == u"radio button") {
                button = new QRadioButton(&host);
            } else {
                button = new QCheckBox(&host);
                button->setChecked(control.startsWith(u"ticked"));
            }
            button->resize(40, 30);
            const auto indicator =
                control == u"radio button" ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator;
            edgeArea = [button, indicator] {
                QStyleOptionButton option;
                option.initFrom(button);
                return button->style()->subElementRect(indicator, &option, button);
            };
            widget = button;
        } else if (control == u"line edit") {
            auto* field = new QLineEdit(&host);
            field->resize(120, field->sizeHint().height());
            edgeArea = [field] { return field->rect(); };
            widget = field;
        } else {
            auto* table = new QTableView(&host);
            auto* item = new QStandardItem;
            item->setCheckable(true);
            item->setCheckState(Qt::Unchecked);
            model.setItem(0, 0, item);
            table->setModel(&model);
            table->setFrameShape(QFrame::NoFrame);
            table->resize(150, 60);
            edgeArea = [table, &model] {
                QStyleOptionViewItem option;
                option.initFrom(table->viewport());
                option.rect = table->visualRect(model.index(0, 0));
                option.features = QStyleOptionViewItem::HasCheckIndicator;
                return table->style()
                    ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, table)
                    .translated(table->viewport()->pos());
            };
            widget = table;
        }
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QImage image = widget->grab().toImage();
        const QRect area = edgeArea();
        // An outline runs round the box: most of its perimeter stands out (a circle meets the
        // rim of its square on a smaller share).
        const int perimeter = 2 * (area.width() + area.height());
        const int standing = rimPixelsStandingOut(image, area, window);
        QVERIFY2(standing * (control == u"radio button" ? 5 : 4) >= perimeter * (control == u"radio button" ? 2 : 3),
                 qPrintable(QStringLiteral("%1 of %2").arg(standing).arg(perimeter)));
    }

    // Keys read the same everywhere ("Ctrl + R"), menus' own shortcut column included, and a
    // user's "&" is text, not a mnemonic.
    void displayTexts()
    {
        QCOMPARE(keyText(Qt::CTRL | Qt::Key_R), u"Ctrl + R");
        QCOMPARE(keyText(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::META | Qt::Key_K)), u"Ctrl + Shift + Super + K");
        QCOMPARE(keyText(QKeyCombination(Qt::Key_Escape)), u"Esc");
        QCOMPARE(keyText(Qt::ALT | Qt::Key_Plus), u"Alt + +");
        QCOMPARE(menuItemKeyText(u"GPT-4\tCtrl+1"_s), u"GPT-4\tCtrl + 1");
        QCOMPARE(menuItemKeyText(u"Plain"_s), u"Plain");
        QCOMPARE(plainMenuText(u"Pros & Cons"_s), u"Pros && Cons");

        // Drawn by the application's style, a menu item's shortcut takes the long form: the
        // item Qt hands over in the short form looks as Fusion draws the long form (with the
        // shortcut column widened to fit it).
        AppearanceController controller;
        controller.apply(Appearance::light);
        QStyle* style = QApplication::style();
        QMenu menu;
        QStyleOptionMenuItem item;
        item.initFrom(&menu);
        item.menuItemType = QStyleOptionMenuItem::Normal;
        item.rect = QRect(0, 0, 240, 24);
        item.reservedShortcutWidth = 80;
        const auto draw = [&](const QStyle* drawing, const QString& text, int widening) {
            QImage image(item.rect.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            QStyleOptionMenuItem option = item;
            option.text = text;
            option.reservedShortcutWidth += widening;
            drawing->drawControl(QStyle::CE_MenuItem, &option, &painter, &menu);
            return image;
        };
        const QStyle* fusion = qobject_cast<QProxyStyle*>(style)->baseStyle();
        const int widening = item.fontMetrics.horizontalAdvance(u"Open\tCtrl + 1"_s) -
                             item.fontMetrics.horizontalAdvance(u"Open\tCtrl+1"_s);
        QCOMPARE(draw(style, u"Open\tCtrl+1"_s, 0), draw(fusion, u"Open\tCtrl + 1"_s, widening));
        QVERIFY(draw(style, u"Open\tCtrl+1"_s, 0) != draw(fusion, u"Open\tCtrl+1"_s, 0));
    }

    // A menu's separator shows in both appearances: 3:1 against the menu behind it (the
    // style's own line is the window darkened, which a dark menu swallows).
    void menuSeparatorsShow_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void menuSeparatorsShow()
    {
        QFETCH(bool, dark);
        AppearanceController controller;
        controller.apply(dark ? Appearance::dark : Appearance::light);
        QMenu menu;
        menu.addAction(u"Copy"_s);
        menu.addSeparator();
        menu.addAction(u"Quit"_s);
        menu.popup(QPoint(0, 0));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        const QRect first = menu.actionGeometry(menu.actions().at(0));
        const QRect last = menu.actionGeometry(menu.actions().at(2));
        const QRect between(first.left(), first.bottom() + 1, first.width(), last.top() - first.bottom() - 1);
        QVERIFY(!between.isEmpty());
        // Inside the menu's frame; the menu itself shows beside the items' text.
        const QImage image = menu.grab(between.adjusted(8, 0, -8, 0)).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage item = menu.grab(first).toImage().convertToFormat(QImage::Format_RGB32);
        const QColor behind = item.pixelColor(item.width() - 8, item.height() / 2);
        const double line = strongestContrast(image, behind);
        QVERIFY2(line >= 3.0, qPrintable(u"%1:1"_s.arg(line, 0, 'f', 2)));
        menu.close();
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
