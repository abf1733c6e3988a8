/*
 * Drives the settings window's tabs the way a user would and checks that each control writes its
 * value to the stored settings under a temporary home, then shows the same value after a restart
 * builds a new SettingsCore over that home. init makes a fresh TemporaryHome and core before every
 * test function or data row, and cleanup drops them, so no test sees another's writes. Widgets are
 * built against root() and must be destroyed before restart(), which is why several tests wrap
 * their first half in a block. The drawing checks grab the window and compare its pixels with each
 * control's own grab.
 */
#include "app/modelreferences.h"
#include "loopbackserver.h"
#include "settings/advancedtab.h"
#include "settings/appearancepicker.h"
#include "settings/assistantstab.h"
#include "settings/builtinprovidereditors.h"
#include "settings/commandstab.h"
#include "settings/edgefade.h"
#include "settings/generaltab.h"
#include "settings/listtab.h"
#include "settings/providereditor.h"
#include "settings/providerlookup.h"
#include "settings/providerstab.h"
#include "settings/settingsview.h"
#include "settings/shortcutrecorder.h"
#include "settings/shortcutrow.h"
#include "settings/webmodesitestab.h"
#include "support/imageink.h"
#include "themes/appearance.h"
#include "themes/namedcolors.h"
#include "windowtestsupport.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

// Each control of the General, Advanced and Providers tabs writes its setting (or stored row) at
// once and shows it again after a restart; the window holds the six tabs in their order.
class SettingsTabsTest : public QObject
{
    Q_OBJECT

private:
    // The temporary home that stored settings and provider rows live in; it outlives every
    // restart(), so values written by one core are what the next core reads.
    std::unique_ptr<TemporaryHome> m_home;
    // Rebuilt by restart(). The view model and shortcut store that every tab is built on belong to
    // it, so any tab still holding them must be gone before it is reset.
    std::unique_ptr<SettingsCore> m_core;

    // Stands in for quitting and starting again. The old core is reset before the new one is made,
    // so the two never hold the same home at once and the new core sees only what the old one
    // stored.
    void restart()
    {
        m_core.reset();
        m_core = std::make_unique<SettingsCore>(*m_home);
    }
    // The reference it returns is invalidated by restart(), so callers fetch it again afterwards
    // instead of keeping it.
    RootViewModel& root() { return m_core->root(); }

    using ToggleOf = std::function<QCheckBox*(QWidget*)>;
    // Only "general" is matched. Any other name gives the Advanced tab, and the data rows use only
    // "general" and "advanced".
    std::unique_ptr<QWidget> makeTab(const QString& which)
    {
        if (which == QLatin1String("general"))
            return std::make_unique<GeneralTab>(root(), m_core->shortcuts);
        return std::make_unique<AdvancedTab>(root(), m_core->shortcuts);
    }
    // Maps a data row's control name to a check box on the tab made by makeTab. On the General tab
    // any name other than hideDockIcon gives the auto-save toggle, and on the Advanced tab any
    // name not matched above falls through to the left-edge toggle.
    static QCheckBox* toggle(QWidget* tab, const QString& name)
    {
        if (auto* general = qobject_cast<GeneralTab*>(tab)) {
            if (name == QLatin1String("hideDockIcon"))
                return general->hideDockIconToggle();
            return general->autoSaveQuickCommandToggle();
        }
        // The cast gives null for anything that is not an AdvancedTab. Callers pass only tabs made
        // by makeTab, which are always one of the two.
        auto* advanced = qobject_cast<AdvancedTab*>(tab);
        if (name == QLatin1String("repeating"))
            return advanced->repeatingQuickCommandToggle();
        if (name == QLatin1String("cmdShiftClick"))
            return advanced->cmdShiftClickToggle();
        if (name == QLatin1String("rightEdge"))
            return advanced->rightEdgeToggle();
        return advanced->leftEdgeToggle();
    }

    // Scans the rows in order and compares the text of column 2, the model's shown name. The first
    // match wins, and when no row matches it returns an invalid index, which callers test with
    // isValid.
    static QModelIndex rowOf(const QTableView* table, const QString& displayName)
    {
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QModelIndex index = table->model()->index(row, 2);
            if (index.data().toString() == displayName)
                return index;
        }
        return {};
    }

    // Whether the strip draws this cell's button where it stands, as the button draws itself: the
    // whole button inside the strip's visible part, above the models table, its pixels in the
    // window's picture those of its own (the 5-point fades at the strip's ends left out).
    static QString drawnInStrip(QWidget& view, ProvidersTab* tab, const QImage& window, const QString& id)
    {
        // The child named "edit" is the cell's name button. Its rectangle is mapped into the
        // view's coordinates so it can be compared with the strip and with the window's grab.
        QWidget* edit = tab->cell(id)->findChild<QWidget*>(QStringLiteral("edit"));
        const QRect button(edit->mapTo(&view, QPoint(0, 0)), edit->size());
        const QWidget* viewport = tab->providerStrip()->viewport();
        const QRect strip(viewport->mapTo(&view, QPoint(0, 0)), viewport->size());
        // Containment is checked in logical pixels before any pixel work, so a button that is
        // partly scrolled out is reported as outside rather than compared.
        if (!strip.contains(button))
            return QStringLiteral("%1 is outside the strip's visible part").arg(id);
        // QRect::bottom() is the last row inside the rectangle, so a bottom equal to the table's
        // top row already means the two overlap by one row.
        if (strip.bottom() >= tab->modelsTable()->mapTo(&view, QPoint(0, 0)).y())
            return QStringLiteral("the strip reaches into the models table");
        const QImage own = edit->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // A button whose own grab has no colour at contrast 3 or more against the window
        // background would match any empty stretch of window. It is rejected first, so that the
        // pixel comparison below proves something.
        if (strongestContrast(own, view.palette().color(QPalette::Window)) < 3.0)
            return QStringLiteral("%1 draws nothing of its own").arg(id);
        // The grabs are in device pixels while the rectangles are logical. At a ratio of 2, a
        // button spanning logical columns 10 to 59 covers device columns 20 to 119.
        const qreal ratio = window.devicePixelRatio();
        // The strip is narrowed by the 5-point fades at each end, so those pixels, which differ
        // from the button's own grab, are left out. A strip spanning 0 to 399 is compared only
        // from 5 to 394.
        const QRect compared = button.intersected(strip.adjusted(5, 0, -5, 0));
        // The bound uses bottom() + 1 because QRect's bottom and right are inclusive. With top 10,
        // bottom 29 and ratio 2, the device rows run from 20 to 59.
        for (int y = qRound(compared.top() * ratio); y < qRound((compared.bottom() + 1) * ratio); ++y) {
            for (int x = qRound(compared.left() * ratio); x < qRound((compared.right() + 1) * ratio); ++x) {
                // The offset into the button's own grab, whose origin is the button's top-left,
                // scaled with the same rounding as the window coordinates so the two line up.
                const QPoint inButton(x - qRound(button.left() * ratio), y - qRound(button.top() * ratio));
                if (window.pixel(x, y) != own.pixel(inButton))
                    return QStringLiteral("%1 is not drawn at %2,%3").arg(id).arg(x).arg(y);
            }
        }
        // An empty string means the button is drawn where it stands; any other value names the
        // first fault found.
        return {};
    }
    // Pages the strip from its first cell to its last with the arrows, as a user would, and says
    // which providers were not drawn whole on any page; empty when every one was.
    static QString whatTheStripLeavesUndrawn(QWidget& view, ProvidersTab* tab)
    {
        // Both arrow buttons are found by object name under the tab.
        auto* earlier = tab->findChild<QToolButton*>(QStringLiteral("earlierProviders"));
        auto* more = tab->findChild<QToolButton*>(QStringLiteral("moreProviders"));
        // Clicks back until the earlier arrow is hidden or disabled, so the walk always starts at
        // the strip's first page whatever it showed before.
        while (earlier->isVisible() && earlier->isEnabled())
            QTest::mouseClick(earlier, Qt::LeftButton);
        // Starts with every id in the strip and loses each one that is drawn whole on some page,
        // so what is left at the end was never shown whole.
        QStringList undrawn = tab->stripOrder();
        for (;;) {
            // The window is grabbed again on every page because each click of the more arrow
            // scrolls the strip.
            const QImage window = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QWidget* viewport = tab->providerStrip()->viewport();
            const QRect strip(viewport->mapTo(&view, QPoint(0, 0)), viewport->size());
            for (const QString& id : tab->stripOrder()) {
                QWidget* cell = tab->cell(id);
                // Cells that are only partly inside the visible part are skipped on this page;
                // they count only on a page where they fit whole.
                if (!strip.contains(QRect(cell->mapTo(&view, QPoint(0, 0)), cell->size())))
                    continue;
                // The first drawing fault ends the walk and is returned as it is, without looking
                // at the remaining pages.
                const QString fault = drawnInStrip(view, tab, window, id);
                if (!fault.isEmpty())
                    return fault;
                undrawn.removeAll(id);
            }
            // A hidden or disabled more arrow marks the last page. The ids still unseen are then
            // joined with commas, and an empty string means all were drawn.
            if (!more->isVisible() || !more->isEnabled())
                return undrawn.isEmpty() ? QString() : QStringLiteral("never drawn: ") + undrawn.join(u", "_qs);
            QTest::mouseClick(more, Qt::LeftButton);
        }
    }

    // What is wrong with how the window's picture shows `part`: not there, cut off by the
    // window's edge or by too little height for its lines, no ink of its own, or other pixels
    // than it draws itself (covered); empty when it shows whole.
    static QString drawnWhole(QWidget& window, QWidget* part)
    {
        // Visibility is judged relative to the window, so a part hidden by any of its ancestors up
        // to the window counts as not shown.
        if (!part->isVisibleTo(&window))
            return QStringLiteral("not shown");
        const QRect place(part->mapTo(&window, QPoint(0, 0)), part->size());
        if (!window.rect().contains(place))
            return QStringLiteral("cut off by the window's edge");
        // Only parts that report a height for their width, such as word-wrapped labels, are
        // checked here. Being lower than that height means their last lines are clipped.
        if (part->hasHeightForWidth() && part->height() < part->heightForWidth(part->width()))
            return QStringLiteral("too low for its lines");
        const QImage own = part->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (strongestContrast(own, window.palette().color(QPalette::Window)) < 3.0)
            return QStringLiteral("no ink of its own");
        const QImage picture = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal ratio = picture.devicePixelRatio();
        // The part's top-left in device pixels. Every pixel of its own grab is compared at this
        // offset, over the whole part and not just a middle area.
        const QPoint origin(qRound(place.left() * ratio), qRound(place.top() * ratio));
        for (int y = 0; y < own.height(); ++y) {
            for (int x = 0; x < own.width(); ++x) {
                if (picture.pixel(origin + QPoint(x, y)) != own.pixel(x, y))
                    return QStringLiteral("other pixels at %1,%2").arg(x).arg(y);
            }
        }
        return {};
    }

private Q_SLOTS:
    // Each test function, and each data row of a data-driven test, starts from an empty home and a
    // fresh core.
    void init()
    {
        m_home = std::make_unique<TemporaryHome>();
        restart();
    }
    // The core is dropped first because it was built over the home and may still refer to it.
    void cleanup()
    {
        m_core.reset();
        m_home.reset();
    }

    // Columns: which tab to build, the control name given to toggle(), the check box's expected
    // text, the stored key it writes, and its state on a first start.
    void eachToggleWritesItsSettingAndShowsItAfterARestart_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("initially");
        QTest::newRow("hide dock icon") << u"general"_qs << u"hideDockIcon"_qs << u"Hide Dock Icon"_qs
                                        << u"shouldHideDockIcon"_qs << false;
        QTest::newRow("auto save") << u"general"_qs << u"autoSave"_qs << u"Auto save Quick Commands"_qs
                                   << u"autoSaveQuickCommand"_qs << false;
        QTest::newRow("repeating shortcut")
            << u"advanced"_qs << u"repeating"_qs << u"Repeating Quick Command Shortcut to toggle Web Mode"_qs
            << u"repeatingQuickCommandShortcutToOpenWebMode"_qs << true;
        QTest::newRow("ctrl shift click")
            << u"advanced"_qs << u"cmdShiftClick"_qs << u"Ctrl + Shift + Click to show Context Menu"_qs
            << u"cmdShiftClickToShowContextMenu"_qs << true;
        QTest::newRow("right edge") << u"advanced"_qs << u"rightEdge"_qs
                                    << u"Mouse on right screen edge to show Command Window"_qs
                                    << u"mouseOnRightScreenEdgeToShowQuickCommand"_qs << false;
        QTest::newRow("left edge") << u"advanced"_qs << u"leftEdge"_qs
                                   << u"Mouse on left screen edge to show Command Window"_qs
                                   << u"mouseOnLeftScreenEdgeToShowQuickCommand"_qs << false;
    }
    // Clicks the toggle once, checks that the stored value flipped at once, then restarts and
    // checks that a new tab shows the flipped value and follows a change made in the view model.
    void eachToggleWritesItsSettingAndShowsItAfterARestart()
    {
        QFETCH(QString, tab);
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(bool, initially);
        {
            std::unique_ptr<QWidget> page = makeTab(tab);
            QCheckBox* box = toggle(page.get(), control);
            QCOMPARE(box->text(), text);
            QCOMPARE(box->isChecked(), initially);
            box->click();
            // Read straight from the defaults store rather than through the view model, so the
            // test proves that a single click reached storage with no further step.
            const QVariant stored = m_core->core.defaults.object(key);
            QCOMPARE(stored.metaType().id(), QMetaType::Bool); // kept as a Boolean
            QCOMPARE(stored.toBool(), !initially);
        }
        // Rebuilds the core over the same home; the tab made next has only storage to learn the
        // value from.
        restart();
        std::unique_ptr<QWidget> page = makeTab(tab);
        QCOMPARE(toggle(page.get(), control)->isChecked(), !initially);
        // A change made elsewhere shows at once.
        QCOMPARE(root().property(key.toLatin1().constData()).toBool(), !initially);
        // Setting the property back, with no click, must move the check box as well, so the tab
        // has to follow changes to the view model while it is open.
        root().setProperty(key.toLatin1().constData(), initially);
        QCOMPARE(toggle(page.get(), control)->isChecked(), initially);
    }

    // On an empty home the appearance mark is on dark, and all five shortcut rows show "---" as
    // their trigger and no recorded shortcut.
    void aFirstStartShowsTheDefaults()
    {
        GeneralTab general(root(), m_core->shortcuts);
        AdvancedTab advanced(root(), m_core->shortcuts);
        QCOMPARE(general.appearancePicker()->markedChoice(), Appearance::dark);
        // rows, names and labels are parallel lists read with the same index, so they must keep
        // the same length and order.
        const QList<ShortCutRow*> rows{general.quickCommandRow(), general.contextMenuRow(), advanced.webModeRow(),
                                       advanced.takeScreenshotRow(), advanced.copyTextRow()};
        const QStringList names{u"quickCommand"_qs, u"selectToAI"_qs, u"webMode"_qs, u"takeScreenshot"_qs,
                                u"selectToCopy"_qs};
        const QStringList labels{u"Quick Command"_qs, u"Context Menu"_qs, u"Web mode"_qs, u"Take Screenshot"_qs,
                                 u"Copy Text"_qs};
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows.at(i)->shortcutName(), names.at(i));
            QCOMPARE(rows.at(i)->name(), labels.at(i));
            QCOMPARE(rows.at(i)->triggerMenu()->currentText(), QStringLiteral("---"));
            QCOMPARE(rows.at(i)->recorder()->displayText(), QString());
        }
    }

    // Dark is already marked on a first start, so clicking it changes nothing and nothing is
    // stored, which the empty stored column stands for.
    void theAppearancePickerWritesTheChoice_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("stored"); // empty: nothing changes, so nothing is written
        QTest::newRow("light") << int(Appearance::light) << u"Light"_qs << u"light"_qs;
        QTest::newRow("dark, already marked") << int(Appearance::dark) << u"Dark"_qs << QString();
        QTest::newRow("system") << int(Appearance::automatic) << u"System"_qs << u"auto"_qs;
    }
    void theAppearancePickerWritesTheChoice()
    {
        QFETCH(int, choice);
        QFETCH(QString, label);
        QFETCH(QString, stored);
        const auto appearance = static_cast<Appearance>(choice);
        {
            AppearancePicker picker(root());
            QCOMPARE(picker.button(appearance)->text(), label);
            picker.button(appearance)->click();
            QCOMPARE(picker.markedChoice(), appearance);
            // A written choice is stored as an object with a single key naming it and an empty
            // object as its value, for example {"light": {}}. For the dark row the expected value
            // is a null QJsonValue, meaning nothing was written.
            QCOMPARE(m_core->storedJson(u"appearance"_qs),
                     stored.isEmpty() ? QJsonValue() : QJsonValue(QJsonObject{{stored, QJsonObject()}}));
        }
        // After the restart the picker must mark the stored choice. For the dark row this relies
        // on dark being the default, since nothing was stored.
        restart();
        AppearancePicker picker(root());
        QCOMPARE(picker.markedChoice(), appearance);
        // A change elsewhere moves the mark.
        root().setAppearance(Appearance::light);
        // The picker follows setAppearance on the view model while it is open, without being
        // rebuilt.
        QCOMPARE(picker.markedChoice(), Appearance::light);
    }

    // Checks the six pages and their buttons in order, the sizes each page takes, the accessors
    // against the page indexes, and that the window opens on General again after being closed.
    void theWindowHoldsTheSixTabsAndOpensOnGeneralAgain()
    {
        SettingsView view(root(), m_core->shortcuts);
        QStackedWidget* tabs = view.pages();
        QCOMPARE(tabs->count(), 6);
        const QStringList labels{u"General"_qs,    u"Providers"_qs, u"Commands"_qs,
                                 u"Assistants"_qs, u"Web Mode"_qs,  u"Advanced"_qs};
        // A new window selects the first page before it is shown.
        QCOMPARE(view.selection(), 0);
        view.show();
        // Page sizes are read only after the window is exposed, once showing has laid the pages
        // out.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (int i = 0; i < tabs->count(); ++i) {
            QCOMPARE(view.tabButtons()->button(i)->text(), labels.at(i));
            QVERIFY(!view.tabButtons()->button(i)->icon().isNull());
            view.tabButtons()->button(i)->click();
            QCOMPARE(view.selection(), i);
            QCOMPARE(tabs->widget(i)->width(), SettingsView::tabWidth);
            // The list tabs are at least 400 high; General and Advanced as high as their form.
            const bool listTab = i >= 1 && i <= 4;
            if (listTab)
                QVERIFY(tabs->widget(i)->height() >= SettingsView::listTabMinimumHeight);
            else
                QCOMPARE(tabs->widget(i)->height(), tabs->widget(i)->sizeHint().height());
        }
        // The window may be at most 40 wider than a page, which leaves room for its margins.
        QVERIFY(view.width() <= SettingsView::tabWidth + 40);
        QCOMPARE(view.generalTab(), view.tab(SettingsView::general));
        QCOMPARE(static_cast<QWidget*>(view.commandsTab()), view.tab(SettingsView::commands));
        QCOMPARE(static_cast<QWidget*>(view.assistantsTab()), view.tab(SettingsView::assistants));
        QCOMPARE(static_cast<QWidget*>(view.webModeSitesTab()), view.tab(SettingsView::webMode));
        QVERIFY(view.providersTab()->showsAddButton());
        QVERIFY(view.showPreview());

        // Selecting Advanced must also check its button in the tab bar.
        view.setSelection(SettingsView::advanced);
        QVERIFY(view.tabButtons()->button(SettingsView::advanced)->isChecked());
        view.close();
        view.show();
        // Closing and showing the same window again returns it to General whatever was selected
        // before.
        QCOMPARE(view.selection(), 0);

        // Written directly to the defaults store; the view reports the change at once, so
        // showPreview reads storage live and does not keep a copy.
        m_core->core.defaults.setObject(u"showPreview"_qs, false);
        QVERIFY(!view.showPreview());
    }

    // Where the desktop session shows the program no input outside its windows, the triggers
    // built on it take no choice and a note in the window says why; the stored choices stay.
    void triggersTheSessionCannotSeeShowUnavailable_data()
    {
        // seen says whether the session lets the program see input outside its windows; dark
        // chooses the palette, so the note's contrast check runs on both backgrounds.
        QTest::addColumn<bool>("seen");
        QTest::addColumn<bool>("dark"); // the appearance's palette the window is drawn in
        QTest::newRow("seen (X11)") << true << false;
        QTest::newRow("not seen (Wayland), light") << false << false;
        QTest::newRow("not seen (Wayland), dark") << false << true;
    }
    void triggersTheSessionCannotSeeShowUnavailable()
    {
        QFETCH(bool, seen);
        QFETCH(bool, dark);
        // These triggers are set and stored before the restart, so the window later reads them
        // from storage and not from values set in this run.
        root().setQuickCommandOneKeyTrigger(OneKeyTrigger::rightOption);
        root().setOpenWebModeOneKeyTrigger(OneKeyTrigger::command);
        root().setMouseOnRightScreenEdgeToShowQuickCommand(true);
        const QStringList keys{u"quickCommandOneKeyTrigger"_qs, u"openWebModeOneKeyTrigger"_qs,
                               u"cmdShiftClickToShowContextMenu"_qs, u"mouseOnRightScreenEdgeToShowQuickCommand"_qs,
                               u"mouseOnLeftScreenEdgeToShowQuickCommand"_qs};
        // Gathers the stored JSON for the five keys in a fixed order, so a snapshot taken before
        // opening the window and one taken after compare as whole arrays.
        const auto storedValues = [&] {
            QJsonArray values;
            for (const QString& key : keys)
                values.append(m_core->storedJson(key));
            return values;
        };
        const QJsonArray before = storedValues();
        // A one-key trigger is stored like the appearance: an object with a single key naming the
        // choice and an empty object as its value.
        QCOMPARE(before.at(0), QJsonValue(QJsonObject{{u"rightOption"_qs, QJsonObject()}}));
        restart();

        {
            SettingsView view(root(), m_core->shortcuts);
            // The palette is set on the view itself, so the notes are drawn, and their ink judged,
            // against this palette's window colour.
            view.setPalette(dark ? AppearanceController::darkPalette() : AppearanceController::lightPalette());
            // Set after the tabs are built and before the window is shown, so the tabs have to
            // follow the flag rather than read it only when they are built.
            view.setDesktopInputSeen(seen);
            QCOMPARE(view.isDesktopInputSeen(), seen);
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));

            GeneralTab* general = view.generalTab();
            // In both General rows the trigger menu and the one-key availability follow seen,
            // while the shortcut recorder stays enabled either way.
            for (ShortCutRow* row : {general->quickCommandRow(), general->contextMenuRow()}) {
                QCOMPARE(row->triggerMenu()->isEnabled(), seen);
                QCOMPARE(row->isOneKeyTriggerAvailable(), seen);
                QVERIFY(row->recorder()->isEnabled()); // a recorded shortcut works everywhere
            }
            // Even when disabled, the menu still shows the stored trigger's label, so disabling it
            // does not clear the choice.
            QCOMPARE(general->quickCommandRow()->triggerMenu()->currentText(), u"Right Alt / Double press"_qs);
            QLabel* generalNote = general->desktopInputNote();
            if (seen) {
                QVERIFY(!generalNote->isVisibleTo(&view));
            } else {
                QVERIFY2(generalNote->text().endsWith(u"so double presses work only in an X11 session."_qs),
                         qPrintable(generalNote->text()));
                // The disabled menu's accessible description is the note's own text, so the reason
                // is also given to assistive tools.
                QCOMPARE(general->contextMenuRow()->triggerMenu()->accessibleDescription(), generalNote->text());
                // Retried until it holds because the note's final size may settle only after the
                // window is shown. drawnWhole is called again only to print the fault.
                QTRY_VERIFY2(drawnWhole(view, generalNote).isEmpty(), qPrintable(drawnWhole(view, generalNote)));
            }

            // Advanced is selected so its widgets are laid out and drawn before its note is
            // checked.
            view.setSelection(SettingsView::advanced);
            AdvancedTab* advanced = view.advancedTab();
            // The repeating-shortcut toggle stays enabled because it depends only on the
            // shortcut's own presses.
            QVERIFY(advanced->repeatingQuickCommandToggle()->isEnabled()); // the shortcut's own presses
            for (QCheckBox* box :
                 {advanced->cmdShiftClickToggle(), advanced->rightEdgeToggle(), advanced->leftEdgeToggle()}) {
                QCOMPARE(box->isEnabled(), seen);
                // When input is not seen, a real mouse click on the disabled box must leave it as
                // it was, whichever state it holds.
                if (!seen) {
                    const bool checked = box->isChecked();
                    QTest::mouseClick(box, Qt::LeftButton);
                    QCOMPARE(box->isChecked(), checked);
                }
            }
            // Both boxes still show their stored true values while disabled.
            QVERIFY(advanced->cmdShiftClickToggle()->isChecked());
            QVERIFY(advanced->rightEdgeToggle()->isChecked());
            for (ShortCutRow* row : {advanced->webModeRow(), advanced->takeScreenshotRow(), advanced->copyTextRow()})
                QCOMPARE(row->triggerMenu()->isEnabled(), seen);
            QCOMPARE(advanced->webModeRow()->triggerMenu()->currentText(), u"Left Ctrl / Double press"_qs);
            QLabel* advancedNote = advanced->desktopInputNote();
            if (seen) {
                QVERIFY(!advancedNote->isVisibleTo(&view));
            } else {
                QVERIFY2(advancedNote->text().contains(u"Ctrl + Shift + Click, the screen edges and double presses "
                                                       u"work only in an X11 session."_qs),
                         qPrintable(advancedNote->text()));
                QTRY_VERIFY2(drawnWhole(view, advancedNote).isEmpty(), qPrintable(drawnWhole(view, advancedNote)));
            }
            // The window is closed inside the block, so it is gone before the stored values are
            // compared.
            view.close();
        }
        // Opening and closing the window changed nothing stored, and a start after it reads the same.
        QCOMPARE(storedValues(), before);
        // After a further restart the view model reads back the same triggers and toggles that
        // were stored before the window was opened.
        restart();
        QCOMPARE(root().quickCommandOneKeyTrigger(), std::optional(OneKeyTrigger::rightOption));
        QCOMPARE(root().openWebModeOneKeyTrigger(), std::optional(OneKeyTrigger::command));
        QVERIFY(root().cmdShiftClickToShowContextMenu());
        QVERIFY(root().mouseOnRightScreenEdgeToShowQuickCommand());
    }

    // Tab leaves every list table for the next control ("Edit", "+", "-" can be reached); the
    // arrow keys move within it.
    void tabLeavesEachTableAndArrowsMoveWithin_data()
    {
        // One row per page that holds a list table; for Providers the table checked is the models
        // table.
        QTest::addColumn<int>("tab");
        QTest::newRow("Providers' models") << int(SettingsView::providers);
        QTest::newRow("Commands") << int(SettingsView::commands);
        QTest::newRow("Assistants") << int(SettingsView::assistants);
        QTest::newRow("Web Mode") << int(SettingsView::webMode);
    }
    void tabLeavesEachTableAndArrowsMoveWithin()
    {
        QFETCH(int, tab);
        SettingsView view(root(), m_core->shortcuts);
        view.setSelection(tab);
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        // The other three pages are ListTabs, and their table comes from ListTab::table(). The
        // cast gives null for any page that is not one.
        QTableView* table = tab == SettingsView::providers
                                ? view.providersTab()->modelsTable()
                                : qobject_cast<ListTab*>(view.tab(SettingsView::Tab(tab)))->table();
        // Needs at least two rows so that Down has somewhere to move; on a first start each of
        // these lists must already have them.
        QVERIFY(table->model()->rowCount() >= 2);
        table->setFocus(Qt::TabFocusReason);
        // Starts on row 0, column 1, so Down is expected to reach row 1.
        table->setCurrentIndex(table->model()->index(0, 1));
        QTRY_VERIFY(table->hasFocus());
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentIndex().row(), 1);
        QTest::keyClick(table, Qt::Key_Tab);
        QTRY_VERIFY(!table->hasFocus());
        // Focus must leave the table entirely, not move to a cell editor or another widget inside
        // it.
        QVERIFY(table->isAncestorOf(QApplication::focusWidget()) == false);
        // Backtab from whatever control took the focus has to land on the table again.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTRY_VERIFY(table->hasFocus());
    }

    // Ctrl+Tab and Ctrl+Page Down go to the next page, with Shift or Page Up back, round the
    // ends, from wherever the focus is in the window.
    void ctrlTabAndCtrlPageKeysChangePages_data()
    {
        // Columns: the page to start on, the key combination to press, and the page expected after
        // it. The rows cover both ends, where the move wraps round.
        QTest::addColumn<int>("from");
        QTest::addColumn<QKeyCombination>("keys");
        QTest::addColumn<int>("to");
        QTest::newRow("Ctrl+Tab") << int(SettingsView::general) << (Qt::CTRL | Qt::Key_Tab)
                                  << int(SettingsView::providers);
        QTest::newRow("Ctrl+Page Down") << int(SettingsView::commands) << (Qt::CTRL | Qt::Key_PageDown)
                                        << int(SettingsView::assistants);
        QTest::newRow("Ctrl+Tab at the end")
            << int(SettingsView::advanced) << (Qt::CTRL | Qt::Key_Tab) << int(SettingsView::general);
        QTest::newRow("Ctrl+Shift+Tab") << int(SettingsView::providers) << (Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)
                                        << int(SettingsView::general);
        QTest::newRow("Ctrl+Page Up at the start")
            << int(SettingsView::general) << (Qt::CTRL | Qt::Key_PageUp) << int(SettingsView::advanced);
    }
    void ctrlTabAndCtrlPageKeysChangePages()
    {
        QFETCH(int, from);
        QFETCH(QKeyCombination, keys);
        QFETCH(int, to);
        SettingsView view(root(), m_core->shortcuts);
        view.setSelection(from);
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        // The keys go to whatever widget holds the focus after activation, to show that the page
        // shortcuts work from anywhere in the window.
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus && view.isAncestorOf(focus));
        // QKeyCombination is split into its key and modifiers because keyClick takes them apart.
        QTest::keyClick(focus, keys.key(), keys.keyboardModifiers());
        QCOMPARE(view.selection(), to);
    }

    // On the Providers page Tab goes as the page reads: each cell of the strip from left to right
    // (its name, then its check box), the add button, the table; the strip itself is no stop.
    void tabFollowsTheProvidersPageAsItReads()
    {
        SettingsView view(root(), m_core->shortcuts);
        view.setSelection(SettingsView::providers);
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        ProvidersTab* tab = view.providersTab();
        QList<QWidget*> expected;
        // The expected order is built from the strip's current order: each cell's name button,
        // then its check box, followed by the add button and the models table.
        for (const QString& id : tab->stripOrder()) {
            QWidget* cell = tab->cell(id);
            expected << cell->findChild<QWidget*>(QStringLiteral("edit"))
                     << cell->findChild<QWidget*>(QStringLiteral("enabled"));
        }
        expected << tab->findChild<QWidget*>(QStringLiteral("addProvider")) << tab->modelsTable();
        // More than four stops guards against an empty or nearly empty strip making the comparison
        // trivial.
        QVERIFY(expected.size() > 4);
        expected.first()->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), expected.first());
        QList<QWidget*> visited{expected.first()};
        // One Tab per remaining expected stop, recording the focus after each press. Comparing the
        // whole list checks both the order and that no extra stop, such as the strip itself, comes
        // in between.
        for (qsizetype i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.append(QApplication::focusWidget());
        }
        QCOMPARE(visited, expected);
    }

    // After a provider is added, renamed, deleted or enabled, the strip shows every provider again,
    // each drawn whole above the models table: in the settings window, and in a run panel's sheet
    // at its narrowest and wide (and all of it at twice the scale in tst_settingstabs_2x). Cells
    // made while the window is on screen are hidden until shown, and a strip sized by them alone
    // was as high as nothing.
    void theStripDrawsEveryProviderAfterAChange_data()
    {
        // A sheetWidth of 0 uses the settings window; 400 and 900 put a bare ProvidersTab in a
        // plain window of that width.
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("sheetWidth"); // 0: the settings window
        for (const QString& change : {u"add"_qs, u"rename"_qs, u"delete"_qs, u"enable"_qs})
            QTest::addRow("%s, settings window", qPrintable(change)) << change << 0;
        for (const QString& change : {u"add"_qs, u"rename"_qs, u"enable"_qs})
            QTest::addRow("%s, narrow sheet", qPrintable(change)) << change << 400;
        for (const QString& change : {u"delete"_qs, u"enable"_qs})
            QTest::addRow("%s, wide sheet", qPrintable(change)) << change << 900;
    }
    void theStripDrawsEveryProviderAfterAChange()
    {
        QFETCH(QString, change);
        QFETCH(int, sheetWidth);
        QString existing;
        // Renaming and deleting need a stored custom provider to act on, so one is created and
        // saved first.
        if (change == QLatin1String("rename") || change == QLatin1String("delete")) {
            CustomProvider* stored = root().dataController().createCustomProvider();
            stored->setIdentifier(QUuid::createUuid());
            stored->setRawName(u"Kept Loop"_qs);
            stored->setIsEnabled(true);
            stored->setRawModels(u"kept-model"_qs);
            // The check expects save() to report nothing, that is, no error.
            QVERIFY(!root().dataController().save());
            existing = stored->identityText();
            // Retried because the saved provider may appear among the view model's providers only
            // later.
            QTRY_VERIFY(findProvider(root(), existing));
        }
        // The added provider's host is set to this server's address, and one streamed reply is
        // queued for any request made while saving.
        LoopbackServer server;
        server.enqueue({200, "text/event-stream", {openAIEvent(u"Hello"_qs)}});

        std::unique_ptr<QWidget> window;
        ProvidersTab* tab = nullptr;
        // The settings window keeps ownership of its tab; in the other branch the plain window
        // owns the tab through its parent.
        if (sheetWidth == 0) {
            auto settings = std::make_unique<SettingsView>(root(), m_core->shortcuts);
            settings->setSelection(SettingsView::providers);
            tab = settings->providersTab();
            window = std::move(settings);
        } else {
            window = std::make_unique<QWidget>();
            // The second argument is false here, and the last part of
            // theStripListsEnabledProvidersFirstAndTheCheckboxEnables shows that false leaves the
            // add button hidden.
            tab = new ProvidersTab(root(), false, window.get());
            (new QVBoxLayout(window.get()))->addWidget(tab);
            window->resize(sheetWidth, 500);
        }
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // The strip must draw every provider before the change as well, so a fault found later is
        // known to come from the change.
        QCOMPARE(whatTheStripLeavesUndrawn(*window, tab), QString());

        const auto editorField = [](ProviderEditor* editor, const char* name) {
            return editor->findChild<QLineEdit*>(QString::fromLatin1(name));
        };
        const auto press = [](ProviderEditor* editor, const char* name) {
            editor->findChild<QPushButton*>(QString::fromLatin1(name))->click();
        };
        // The spy exists before the click, so a saveFinished emitted during the click itself is
        // counted. Otherwise the lambda waits up to 30 seconds for it.
        const auto save = [&](ProviderEditor* editor) {
            QSignalSpy finished(editor, &ProviderEditor::saveFinished);
            press(editor, "saveButton");
            return finished.size() > 0 || finished.wait(30000);
        };
        QString expectedName;
        if (change == QLatin1String("add")) {
            // Through the settings window's "+", or from the settings window while a sheet is open.
            std::unique_ptr<ProviderEditor> elsewhere;
            // In a sheet the provider is added by an editor the tab does not own, so the tab must
            // pick up a change made elsewhere.
            if (sheetWidth == 0) {
                QTest::mouseClick(tab->addButton(), Qt::LeftButton);
                QTRY_VERIFY(tab->editor());
            } else {
                elsewhere = std::make_unique<ProviderEditor>(root(), ProviderEditor::Mode::newProvider());
            }
            ProviderEditor* editor = elsewhere ? elsewhere.get() : tab->editor();
            editorField(editor, "nameField")->setText(u"E2E Loop"_qs);
            editorField(editor, "hostField")->setText(server.url().toString());
            editorField(editor, "modelsField")->setText(u"e2e-model"_qs);
            QVERIFY(save(editor));
            // error() is an optional; it is printed, or an empty string when it has no value, only
            // if the check fails.
            QVERIFY2(!editor->error(), qPrintable(editor->error().value_or(QString())));
            // Only the tab's own editor has its close button pressed; the separate editor is
            // simply destroyed at the end of this branch.
            if (!elsewhere)
                press(editor, "closeButton");
            expectedName = u"E2E Loop"_qs;
        } else if (change == QLatin1String("enable")) {
            // The check box is toggled with Space from the keyboard, so the focus test below has
            // something to follow.
            QCheckBox* groq = tab->cell(u"groq"_qs)->findChild<QCheckBox*>(QStringLiteral("enabled"));
            groq->setFocus(Qt::TabFocusReason);
            QTest::keyClick(groq, Qt::Key_Space);
            // Once enabled, the provider moves to index 1, right after the one provider enabled on
            // a first start.
            QTRY_COMPARE(tab->stripOrder().indexOf(u"groq"_qs), 1);
            // The check box keeps the focus in its new place.
            QCOMPARE(QApplication::focusWidget(),
                     tab->cell(u"groq"_qs)->findChild<QWidget*>(QStringLiteral("enabled")));
        } else {
            // The existing provider's name button opens its editor in a sheet; rename and delete
            // both start here.
            QTest::mouseClick(tab->cell(existing)->findChild<QToolButton*>(QStringLiteral("edit")), Qt::LeftButton);
            QTRY_VERIFY(tab->editor());
            if (change == QLatin1String("rename")) {
                editorField(tab->editor(), "nameField")->setText(u"Renamed Loop"_qs);
                QVERIFY(save(tab->editor()));
                press(tab->editor(), "closeButton");
                expectedName = u"Renamed Loop"_qs;
            } else {
                press(tab->editor(), "deleteButton");
            }
        }
        // Every branch must end with the sheet closed before the strip is checked.
        QTRY_VERIFY(!tab->sheet());

        // The strip lists what the central state holds, enabled providers first, and draws it all.
        if (change == QLatin1String("delete"))
            QTRY_VERIFY(!findProvider(root(), existing));
        // Two passes over the view model's providers: the enabled ones first and then the
        // disabled, each in the view model's order. The strip must list exactly this.
        const auto expected = [this] {
            QStringList order;
            for (bool enabled : {true, false}) {
                for (const std::shared_ptr<AIProvider>& provider : root().aiProviders()) {
                    if (provider->isEnabled() == enabled)
                        order.append(provider->id());
                }
            }
            return order;
        };
        QTRY_COMPARE(tab->stripOrder(), expected());
        // Only add and rename set an expected name, and some cell's name button must show it.
        if (!expectedName.isEmpty()) {
            const auto showsTheName = [&] {
                const QStringList shown = tab->stripOrder();
                return std::any_of(shown.cbegin(), shown.cend(), [&](const QString& id) {
                    return tab->cell(id)->findChild<QToolButton*>(QStringLiteral("edit"))->text() == expectedName;
                });
            };
            QTRY_VERIFY(showsTheName());
        }
        QCOMPARE(whatTheStripLeavesUndrawn(*window, tab), QString());
        // When the grab-folder variable is set, the window is saved in light and in dark, named
        // from the data tag with spaces turned into dashes and commas removed. For example, "add,
        // settings window" in light gives strip-add-settings-window-light.png.
        if (const QString folder = qEnvironmentVariable("QUORVELIN_GRAB_DIR"); !folder.isEmpty()) {
            AppearanceController appearance;
            for (Appearance a : {Appearance::light, Appearance::dark}) {
                appearance.apply(a);
                // Processing events lets the applied appearance reach the widgets before the grab.
                QCoreApplication::processEvents();
                window->grab().save(folder + u"/strip-"_qs +
                                    QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-').remove(u',') +
                                    (a == Appearance::light ? u"-light"_qs : u"-dark"_qs) + u".png"_qs);
            }
        }
    }

    void theStripListsEnabledProvidersFirstAndTheCheckboxEnables()
    {
        {
            ProvidersTab tab(root(), true);
            const QStringList builtIn{u"openai"_qs,     u"ollama"_qs,     u"groq"_qs,        u"anthropic"_qs,
                                      u"togetherai"_qs, u"openrouter"_qs, u"perplexityai"_qs};
            // On a first start the built-in providers appear in this fixed order, since only the
            // first is enabled.
            QCOMPARE(tab.stripOrder(), builtIn); // only OpenAI is enabled at first
            // One fade at each end of the strip.
            QCOMPARE(tab.findChildren<EdgeFade*>().size(), 2);
            const QColor fade = tab.findChild<EdgeFade*>()->edgeColor();
            // The fades take the settings background colour for the tab's current palette, so they
            // blend into the window's background.
            QCOMPARE(fade, namedColor(u"color/settingsBackgroundColor"_qs, colorScheme(tab.palette())));

            auto* groq = tab.cell(u"groq"_qs)->findChild<QCheckBox*>(QStringLiteral("enabled"));
            QVERIFY(!groq->isChecked());
            groq->click();
            // The click writes isEnabled into that provider's stored configuration object at once.
            QCOMPARE(m_core->storedJson(u"groqConfiguration"_qs).toObject().value(QLatin1String("isEnabled")),
                     QJsonValue(true));
            // The newly enabled provider moves to second place, and its models appear in the
            // models table.
            QTRY_COMPARE(tab.stripOrder().mid(0, 2), (QStringList{u"openai"_qs, u"groq"_qs}));
            QTRY_VERIFY(rowOf(tab.modelsTable(), u"llama3-8b-8192"_qs).isValid());

            // Disabling the first provider leaves the other enabled one first.
            tab.cell(u"openai"_qs)->findChild<QCheckBox*>(QStringLiteral("enabled"))->click();
            QTRY_COMPARE(tab.stripOrder().first(), u"groq"_qs);
            QTRY_COMPARE(tab.stripOrder().indexOf(u"openai"_qs), 1); // first of the disabled, in list order
        }
        restart();
        // Built with false, the add button stays hidden. The enabled states clicked before the
        // restart are what it shows.
        ProvidersTab tab(root(), false);
        QVERIFY(!tab.addButton()->isVisibleTo(&tab));
        QCOMPARE(tab.stripOrder().first(), u"groq"_qs);
        QVERIFY(tab.cell(u"groq"_qs)->findChild<QCheckBox*>(QStringLiteral("enabled"))->isChecked());
        QVERIFY(!tab.cell(u"openai"_qs)->findChild<QCheckBox*>(QStringLiteral("enabled"))->isChecked());
    }

    // A stored custom provider that is disabled sits last in the strip; enabling it moves it to
    // index 1, after the one enabled built-in, and the change is still there after a restart.
    void aCustomProvidersCheckboxWritesItsRow()
    {
        CustomProvider* stored = root().dataController().createCustomProvider();
        stored->setIdentifier(QUuid::createUuid());
        stored->setRawName(u"Mine"_qs);
        stored->setIsEnabled(false);
        stored->setRawModels(u"m1"_qs);
        QVERIFY(!root().dataController().save());
        const QString id = stored->identityText();
        {
            ProvidersTab tab(root(), true);
            // Retried because the saved custom provider may reach the strip only after it was
            // built.
            QTRY_VERIFY(tab.cell(id));
            QCOMPARE(tab.stripOrder().last(), id);
            tab.cell(id)->findChild<QCheckBox*>(QStringLiteral("enabled"))->click();
            QTRY_COMPARE(tab.stripOrder().at(1), id);
        }
        restart();
        QCOMPARE(root().customProviders().size(), 1);
        QVERIFY(root().customProviders().first()->isEnabled());
    }

    void theModelsTableShowsKindOwnerAndHidesWithSpace()
    {
        {
            ProvidersTab tab(root(), true);
            tab.show();
            QTableView* table = tab.modelsTable();
            // The table has one row per model in the view model, hidden ones included.
            QCOMPARE(table->model()->rowCount(), root().allModels().size());
            const QModelIndex vision = rowOf(table, u"gpt-4-turbo#vision"_qs);
            QVERIFY(vision.isValid());
            QCOMPARE(table->model()->index(vision.row(), 3).data().toString(), u"OpenAI"_qs);

            const QStringList picked{u"openai::gpt-4"_qs, u"openai::gpt-4-turbo"_qs, u"openai::gpt-3.5-turbo"_qs};
            // The first picked model is already hidden. Space then flips each selected model: the
            // hidden one is shown and the two shown ones are hidden, as the following checks
            // confirm.
            setModelHidden(true, picked.at(0), root());
            tab.selectModels({picked.begin(), picked.end()});
            table->setFocus();
            QTest::keyClick(table, Qt::Key_Space);
            QCOMPARE(root().hiddenModels(), (QStringList{picked.at(1), picked.at(2)}));
            // The selection stays as it was after Space.
            QCOMPARE(tab.selectedModels(), (QSet<QString>{picked.begin(), picked.end()}));
            const QModelIndex shown = rowOf(table, u"gpt-4"_qs);
            QCOMPARE(table->model()->index(shown.row(), 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
            // The "Show" checkbox does the same for one model.
            table->model()->setData(table->model()->index(shown.row(), 0), Qt::Unchecked, Qt::CheckStateRole);
            // Unchecking the Show cell hides a single model the same way.
            QVERIFY(root().hiddenModels().contains(picked.at(0)));
            // Nothing selected: Space does nothing.
            tab.selectModels({});
            // With nothing selected, Space must leave the hidden list unchanged.
            const QStringList before = root().hiddenModels();
            QTest::keyClick(table, Qt::Key_Space);
            QCOMPARE(root().hiddenModels(), before);
        }
        // The tab reads the state it was made with: it goes before the restart does.
        restart();
        // Three models are stored as hidden: the two hidden by Space and the one hidden again
        // through its Show cell.
        QCOMPARE(m_core->storedJson(u"hiddenModels"_qs).toArray().size(), 3);
        ProvidersTab again(root(), true);
        // A tab built after the restart shows the stored hidden state in its Show column.
        const QModelIndex hidden = rowOf(again.modelsTable(), u"gpt-4-turbo"_qs);
        QCOMPARE(again.modelsTable()->model()->index(hidden.row(), 0).data(Qt::CheckStateRole).toInt(),
                 int(Qt::Unchecked));
    }

    // A reference ending in "#vision", or a model named exactly llava in any letter case, gives
    // the photo symbol. The name with text after "llava" gives the text symbol.
    void theKindOfAModel_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("vision suffix") << u"openai::gpt-4-turbo#vision"_qs << u"photo"_qs;
        QTest::newRow("llava") << u"ollama::llava"_qs << u"photo"_qs;
        QTest::newRow("LLaVA in mixed case") << u"ollama::LLaVA"_qs << u"photo"_qs;
        QTest::newRow("text") << u"openai::gpt-4"_qs << u"text.alignleft"_qs;
        QTest::newRow("llava elsewhere in the name") << u"ollama::llava-phi3"_qs << u"text.alignleft"_qs;
    }
    void theKindOfAModel()
    {
        QFETCH(QString, reference);
        QFETCH(QString, symbol);
        QCOMPARE(ProvidersTab::kindSymbol(reference), symbol);
    }

    // Each provider id with its own editor class gets that class, and any other id gets the base
    // ProviderEditor with generic hints. Closing, an unknown id and the add button's sheet are
    // checked in turn.
    void eachProviderOpensItsOwnEditorInASheet()
    {
        ProvidersTab tab(root(), true);
        tab.show();
        const auto editorFor = [&](const QString& id) -> ProviderEditor* {
            tab.editProvider(id);
            return tab.editor();
        };
        // Each call replaces the sheet the previous call opened; tab.editor() is read again after
        // every editProvider.
        QVERIFY(qobject_cast<OpenAIProviderEditor*>(editorFor(u"openai"_qs)));
        QCOMPARE(tab.providerToEdit(), std::optional(u"openai"_qs));
        QVERIFY(qobject_cast<OllamaProviderEditor*>(editorFor(u"ollama"_qs)));
        QVERIFY(qobject_cast<GroqProviderEditor*>(editorFor(u"groq"_qs)));
        ProviderEditor* generic = editorFor(u"togetherai"_qs);
        // Comparing meta-objects checks that the editor is exactly the base class and not a
        // subclass.
        QCOMPARE(generic->metaObject(), &ProviderEditor::staticMetaObject);
        QCOMPARE(generic->findChild<QWidget*>(u"apiKeyHint"_qs)->findChild<QLabel*>()->text(),
                 u"Please provide the API key if it is required; otherwise, leave this field blank."_qs);
        QCOMPARE(generic->findChild<QLabel*>(u"modelsHint"_qs)->text(),
                 u"Specified models unknown to Quorvelin. Separate the models by a comma."_qs);

        // Close leaves no sheet and no provider to edit.
        QPointer<QDialog> sheet = tab.sheet();
        // QPointer is used because the sheet is deleted once closed, and it becomes null when that
        // happens.
        generic->findChild<QPushButton*>(u"closeButton"_qs)->click();
        QTRY_VERIFY(sheet.isNull());
        QCOMPARE(tab.providerToEdit(), std::nullopt);

        // An id no provider has opens nothing.
        tab.editProvider(u"gone"_qs);
        // An unknown id leaves no sheet open.
        QVERIFY(!tab.sheet());

        tab.addButton()->click();
        QVERIFY(tab.isAddingProvider());
        QVERIFY(tab.editor()->mode().isNew());
        // Rejecting the add sheet, as Escape would, clears the adding state as well.
        tab.sheet()->reject();
        QTRY_VERIFY(!tab.isAddingProvider());
    }
};

// Creates the QApplication that the widget tests need and runs every private slot, each data row
// separately.
QTEST_MAIN(SettingsTabsTest)
#include "tst_settingstabs.moc"
