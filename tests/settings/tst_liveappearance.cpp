// Every window switched between the light and the dark appearance while it is on screen: each
// visible control and label reads against what is drawn behind it, measured on the rendered
// pixels, exactly as after a fresh start.

#include "app/viewmodel.h"
#include "panelfixture.h"
#include "panels/actionsview.h"
#include "panels/contentview.h"
#include "panels/footerview.h"
#include "panels/quickcommandcoordinator.h"
#include "panels/quickcommandview.h"
#include "panels/responseview.h"
#include "panels/runpanelflags.h"
#include "settings/builtinprovidereditors.h"
#include "settings/providerstab.h"
#include "settings/settingsview.h"
#include "store/aiproviderconfiguration.h"
#include "store/recordedshortcuts.h"
#include "support/imageink.h"
#include "themes/appearance.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGraphicsEffect>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The colour most pixels of `image` have: what a control is drawn on.
QColor backgroundOf(const QImage& image)
{
    // Counts each colour in a hash and tracks the leader in the same pass, so one scan finds the
    // most common colour. An empty image leaves best at 0 and yields black.
    QHash<QRgb, int> counts;
    QRgb best = 0;
    int bestCount = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Alpha is forced to opaque so the same colour at different alphas counts once.
            const QRgb pixel = image.pixel(x, y) | 0xff000000u;
            const int count = ++counts[pixel];
            // Strictly greater: on a tie, such as two colours with 50 pixels each, the colour that
            // reached the count first stays.
            if (count > bestCount) {
                best = pixel;
                bestCount = count;
            }
        }
    }
    return QColor::fromRgb(best);
}

// Whether a text has a letter or a digit: a lone dash between two links is a separator.
bool readable(const QString& text)
{
    // One letter or digit is enough, so a label of "–" alone returns false and is judged as a
    // shape at 3:1 rather than as text at 4.5:1.
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetterOrNumber(); });
}

// Chooses text (4.5:1) or shape (3:1) for a control. Labels and buttons need a letter or digit,
// combos any current text, and line edits text or a placeholder. Any other widget, such as a
// slider, returns false.
bool hasText(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return readable(label->text());
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return readable(button->text());
    if (const auto* combo = qobject_cast<const QComboBox*>(widget))
        return !combo->currentText().isEmpty();
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
        return !edit->text().isEmpty() || !edit->placeholderText().isEmpty();
    return false;
}

// Controls a person reads or clicks; containers, overlays and the views of long texts are
// measured by the controls inside them.
bool isControl(const QWidget* widget)
{
    // Sliders are measured as shapes. Text edits, scroll areas and plain containers are not
    // measured themselves, only the labels, buttons and fields inside them.
    return qobject_cast<const QLabel*>(widget) || qobject_cast<const QAbstractButton*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget);
}

bool transparent(const QWidget* widget, const QWidget* window)
{
    // Walks from the widget up to, but not including, the window. An enabled opacity effect below
    // 0.05 on any ancestor means nothing legible is drawn, so the control is skipped.
    for (const QWidget* at = widget; at && at != window; at = at->parentWidget()) {
        if (const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(at->graphicsEffect());
            effect && effect->isEnabled() && effect->opacity() < 0.05)
            return true;
    }
    return false;
}

// The part of `widget` whose ink is its text or symbol: inside the frame a field or a framed
// button draws, and below the picture of a button that sets its text under one.
QRect inkArea(const QWidget* widget)
{
    QRect area = widget->rect();
    // Line edits, combos, push buttons, and any other button with text and its own style sheet
    // count as framed. Their outer 4 pixels are cut so the frame is not taken for ink; a 100×30
    // field is measured at 92×22.
    const bool framed =
        qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QComboBox*>(widget) ||
        (qobject_cast<const QAbstractButton*>(widget) && hasText(widget) && !widget->styleSheet().isEmpty()) ||
        widget->inherits("QPushButton");
    if (framed)
        area.adjust(4, 4, -4, -4);
    if (const auto* tool = qobject_cast<const QToolButton*>(widget);
        tool && tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon && !tool->icon().isNull())
        area.setTop(tool->iconSize().height() + 4);
    return area;
}

// The pixels of `area` (in `window`'s coordinates) of a grab of the window.
QImage pixelsOf(const QImage& shot, const QRect& area)
{
    // Grabs are in device pixels, so the logical rectangle is scaled: at ratio 2.0, (10,20 30×8)
    // becomes (20,40 60×16). Intersecting with the image keeps the copy inside it.
    const qreal ratio = shot.devicePixelRatio();
    const QRect pixels(QPoint(qRound(area.x() * ratio), qRound(area.y() * ratio)),
                       QSize(qRound(area.width() * ratio), qRound(area.height() * ratio)));
    return shot.copy(pixels & shot.rect());
}

// Every visible, enabled control of `window` (or of its part `within`) whose ink stays under
// 4.5:1 (text) or 3:1 (a shape) against the colour it is drawn on, each with what was measured.
QStringList faintControls(QWidget* window, QWidget* within = nullptr)
{
    // A single grab after the switch: every control is measured in the same frame, with alpha
    // dropped.
    const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QStringList faint;
    // With `within`, only its children are searched; their rectangles are still mapped to the
    // whole window's grab.
    for (QWidget* widget : (within ? within : window)->findChildren<QWidget*>()) {
        // Hidden, disabled and faded controls are not measured.
        if (!isControl(widget) || !widget->isVisibleTo(window) || !widget->isEnabled() || transparent(widget, window))
            continue;
        // An empty label without a picture draws nothing, so there is no ink to judge.
        if (const auto* label = qobject_cast<const QLabel*>(widget);
            label && label->text().trimmed().isEmpty() && label->pixmap().isNull())
            continue;
        // visibleRegion leaves out what scroll viewports or siblings cover; the result is cut down
        // further to the ink area.
        const QRect visible = widget->visibleRegion().boundingRect() & inkArea(widget);
        // Under 4 pixels in either direction there is too little to measure, such as a label
        // scrolled almost out of view.
        if (visible.width() < 4 || visible.height() < 4)
            continue;
        const QRect onWindow(widget->mapTo(window, visible.topLeft()), visible.size());
        const QImage part = pixelsOf(shot, onWindow);
        // A box without a label is mostly its own inside: its edge must stand out from what
        // lies around it.
        const bool box =
            (qobject_cast<const QCheckBox*>(widget) || qobject_cast<const QRadioButton*>(widget)) && !hasText(widget);
        // For an unlabelled check or radio box, the background comes from the box grown by 8 on
        // each side. For a 16×16 box that is 1024 pixels, 256 of them the box, so the surrounding
        // colour wins.
        const QColor background = backgroundOf(box ? pixelsOf(shot, onWindow.adjusted(-8, -8, 8, 8)) : part);
        const double contrast = strongestContrast(part, background);
        // Text needs 4.5:1 and a shape 3:1.
        const double least = hasText(widget) ? 4.5 : 3.0;
        if (contrast < least) {
            // Each entry reads like "QLabel hint "Press Enter": 3.10:1 on #2b2b2b": class, object
            // name, up to 30 characters of text, contrast to two decimals and the background.
            QString name = widget->objectName();
            if (hasText(widget)) {
                if (const auto* label = qobject_cast<const QLabel*>(widget))
                    name += u" \""_s + label->text().left(30) + u'"';
                else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
                    name += u" \""_s + button->text().left(30) + u'"';
            }
            faint.append(u"%1 %2: %3:1 on %4"_s.arg(QString::fromLatin1(widget->metaObject()->className()), name)
                             .arg(contrast, 0, 'f', 2)
                             .arg(background.name()));
        }
    }
    return faint;
}

// The ink of a rectangle of `widget` against the colour most of it has.
double contrastIn(QWidget* widget, const QRect& area)
{
    // Grabs only the rectangle and measures it against its own most common colour.
    const QImage shot = widget->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    return strongestContrast(shot, backgroundOf(shot));
}

} // namespace

// Every window the program shows, put on screen in one appearance and switched to the other.
class TestLiveAppearance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Each row gets a fresh fixture holding one stored command. The providers sheet is built
        // as a ProvidersTab on the fixture's root.
        m_fx = std::make_unique<PanelFixture>();
        m_fx->storedCommand(u"Summarize"_s, u"Summarize: {selection}"_s, {}, true, 1);
        m_fx->sheets.providersTab = [this](QWidget* parent) {
            return new ProvidersTab(*m_fx->env.root, false, parent);
        };
        m_shortcuts = std::make_unique<RecordedShortcuts>(m_fx->env.defaults);
    }
    void cleanup()
    {
        // The window goes first because its views were built with references to the view model,
        // coordinator, shortcuts and fixture, which must outlive them.
        m_window.reset();
        m_vm.reset();
        m_coordinator.reset();
        m_shortcuts.reset();
        m_fx.reset();
    }

    void everyControlReadsAfterASwitch_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("toDark");
        // Twelve windows, each in both directions, make 24 rows.
        const char* windows[] = {"quick-command panel, empty",
                                 "quick-command panel, answer",
                                 "quick-command panel, palette",
                                 "quick-command panel, provider sheet",
                                 "standalone window",
                                 "settings, General",
                                 "settings, Providers",
                                 "settings, Commands",
                                 "settings, Assistants",
                                 "settings, Web Mode",
                                 "settings, Advanced",
                                 "Ollama editor"};
        for (const char* window : windows) {
            QTest::addRow("%s, dark to light", window) << QString::fromLatin1(window) << false;
            QTest::addRow("%s, light to dark", window) << QString::fromLatin1(window) << true;
        }
    }
    void everyControlReadsAfterASwitch()
    {
        QFETCH(QString, window);
        QFETCH(bool, toDark);
        AppearanceController appearance;
        // The window opens in one appearance and is then switched to the other.
        const Appearance from = toDark ? Appearance::light : Appearance::dark;
        const Appearance to = toDark ? Appearance::dark : Appearance::light;
        m_fx->env.root->setAppearance(from);
        // The controller follows the root, so changing the root's appearance restyles what is
        // already shown.
        appearance.follow(*m_fx->env.root);

        QWidget* shown = open(window);
        QVERIFY(shown);
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        // The first appearance must be fully painted before the switch, or the test would measure
        // a fresh start.
        QCoreApplication::processEvents();

        m_fx->env.root->setAppearance(to);
        // Lets the restyle reach every widget before the grab.
        QCoreApplication::processEvents();
        // The palette lies over the panel: what it covers is measured in the other rows.
        ActionsView* palette = window.endsWith(u"palette"_s) ? m_view->actionsPalette()->actionsView() : nullptr;
        const QStringList faint = faintControls(shown, palette);
        QVERIFY2(faint.isEmpty(), qPrintable(faint.join(u"\n    "_s)));

        if (palette) {
            // Key hints read on the highlighted row and on the others.
            QWidget* list = palette->findChild<QWidget*>(u"actionsList"_s);
            QVERIFY(list);
            int hinted = -1;
            // Finds the first action that has a shortcut hint.
            for (int i = 0; i < palette->filteredActions().size() && hinted < 0; ++i) {
                if (palette->filteredActions().at(i).shortcutHint)
                    hinted = i;
            }
            QVERIFY(hinted >= 0);
            // Rows are stacked from the top at a fixed height; row 2 at height 40 starts at y =
            // 80. The hint is the last quarter of the row, less 12 pixels on the right and 4 above
            // and below; in a 400-wide list it runs from x = 300.
            const QRect row(0, hinted * ActionsView::rowHeight, list->width(), ActionsView::rowHeight);
            const QRect hint = row.adjusted(row.width() * 3 / 4, 4, -12, -4);
            for (const bool highlighted : {true, false}) {
                // The plain case focuses the first row, or the second when the hinted row is the
                // first.
                palette->setFocusedIndex(highlighted ? hinted : (hinted == 0 ? 1 : 0));
                const double contrast = contrastIn(list, hint);
                QVERIFY2(contrast >= 4.5,
                         qPrintable(u"key hint on the %1 row: %2:1"_s.arg(highlighted ? u"highlighted"_s : u"plain"_s)
                                        .arg(contrast, 0, 'f', 2)));
            }
        }
        if (window.endsWith(u"answer"_s)) {
            QToolButton* themes = m_view->findChild<QToolButton*>(u"themeMenu"_s);
            QVERIFY(themes && themes->isVisibleTo(shown));
            // A link of the answer keeps its colour legible: the answer is one link only.
            QTextBrowser* answer = m_view->findChild<QTextBrowser*>(u"latestAnswer"_s);
            QVERIFY(answer && answer->isVisibleTo(shown));
            // Only the viewport is grabbed. The latest answer is a single link, so its most common
            // colour is the background and the ink is the link colour.
            const QImage shot = answer->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const double contrast = strongestContrast(shot, backgroundOf(shot));
            QVERIFY2(contrast >= 4.5, qPrintable(u"link: %1:1"_s.arg(contrast, 0, 'f', 2)));
        }
    }

    // The places where text was cut: the Ollama editor's two-line hint, the model names in the
    // providers sheet at its smallest, and the provider strip's cells.
    void nothingIsCut()
    {
        // The editor first sits alone in a plain window at its natural size.
        m_window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_window.get());
        auto* editor = new OllamaProviderEditor(*m_fx->env.root);
        layout->addWidget(editor);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QCoreApplication::processEvents();
        for (QLabel* label : editor->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(m_window.get()) || !label->wordWrap())
                continue;
            // A word-wrapped label shorter than heightForWidth at its width would cut off its last
            // line.
            QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                     qPrintable(u"\"%1\": %2 high, needs %3"_s.arg(label->text())
                                    .arg(label->height())
                                    .arg(label->heightForWidth(label->width()))));
        }
        // Frees the window before the next part builds its own.
        m_window.reset();

        // The same editor in the sheet it opens in over the providers page, at that size and at
        // its smallest.
        {
            ProvidersTab page(*m_fx->env.root, true);
            // The page is shown at 600×400 before the Ollama sheet opens over it.
            page.resize(600, 400);
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
            page.editProvider(u"ollama"_s);
            QDialog* sheet = page.sheet();
            QVERIFY(sheet);
            QVERIFY(QTest::qWaitForWindowExposed(sheet));
            // The sheet is checked at its opening size and then at its minimum size.
            for (const QSize size : {sheet->size(), sheet->minimumSize()}) {
                sheet->resize(size);
                QCoreApplication::processEvents();
                for (QLabel* label : sheet->findChildren<QLabel*>()) {
                    if (!label->isVisibleTo(sheet) || !label->wordWrap())
                        continue;
                    QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                             qPrintable(u"in the sheet at %1 x %2, \"%3\": %4 high, needs %5"_s.arg(size.width())
                                            .arg(size.height())
                                            .arg(label->text())
                                            .arg(label->height())
                                            .arg(label->heightForWidth(label->width()))));
                }
            }
            // The sheet is closed before the page on the stack goes out of scope.
            sheet->close();
        }

        AIProviderConfiguration openAI = m_fx->env.root->providerConfiguration(u"openai"_s);
        // Two long model names, to test that the model column widens to fit them.
        openAI.models =
            QStringList{u"openai::gpt-4-vision-preview#vision"_s, u"openai::llama-3.1-70b-versatile#vision"_s};
        m_fx->env.root->setProviderConfiguration(u"openai"_s, openAI);
        // Lets the change settle before the tab is built, so its table lists the new models.
        EngineEnvironment::settle();
        auto* tab = new ProvidersTab(*m_fx->env.root, false);
        m_window.reset(tab);
        tab->resize(400, 300);
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab));
        QCoreApplication::processEvents();
        QTableView* table = tab->findChild<QTableView*>(u"modelsTable"_s);
        QVERIFY(table);
        const int column = 2;
        // A name needs its text width plus the focus-frame margin and one pixel on each side: with
        // text width 200 and a metric of 2, 206 pixels.
        const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
        int named = 0;
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QString name = table->model()->index(row, column).data().toString();
            named += name.contains(u"vision-preview"_s) || name.contains(u"versatile"_s) ? 1 : 0;
            const int needed = table->fontMetrics().horizontalAdvance(name) + 2 * margin;
            QVERIFY2(table->columnWidth(column) >= needed,
                     qPrintable(u"%1: %2 wide, needs %3"_s.arg(name).arg(table->columnWidth(column)).arg(needed)));
        }
        // At least two rows hold the long names, so the width loop above has actually measured
        // them.
        QVERIFY(named >= 2);

        // One width for every cell of the strip.
        QScrollArea* strip = tab->findChild<QScrollArea*>(u"providerStrip"_s);
        QVERIFY(strip);
        QSet<int> widths;
        // Only direct children are cells; the widgets inside them are left out.
        for (QWidget* cell : strip->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            widths.insert(cell->width());
        QCOMPARE(widths.size(), 1);
        for (QWidget* cell : strip->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY(strip->viewport()->height() >= cell->sizeHint().height());
        // It shows whole cells, and where more lie beyond, an arrow pages to them.
        const int step = *widths.cbegin() + strip->widget()->layout()->spacing();
        const QMargins margins = strip->widget()->layout()->contentsMargins();
        QCOMPARE(
            (strip->viewport()->width() - margins.left() - margins.right() + strip->widget()->layout()->spacing()) %
                step,
            0);
        auto* more = tab->findChild<QToolButton*>(u"moreProviders"_s);
        auto* earlier = tab->findChild<QToolButton*>(u"earlierProviders"_s);
        QVERIFY(more && earlier);
        QScrollBar* bar = strip->horizontalScrollBar();
        // The arrow shows exactly when the strip has something to scroll.
        QCOMPARE(more->isVisible(), bar->maximum() > 0);
        if (bar->maximum() > 0) {
            // At the start nothing lies before, so the earlier arrow is off; one click scrolls
            // exactly one step and turns it on.
            QVERIFY(!earlier->isEnabled());
            more->click();
            QCOMPARE(bar->value(), step);
            QVERIFY(earlier->isEnabled());
        }
    }

private:
    QWidget* open(const QString& window)
    {
        // Every window is built in a fresh host with no margins. nullptr means a wait timed out,
        // which the caller's QVERIFY reports.
        m_window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        if (window.startsWith(u"quick-command panel"_s)) {
            m_vm = std::make_unique<ViewModel>(*m_fx->env.root);
            m_coordinator = std::make_unique<QuickCommandCoordinator>();
            // The view is owned by the host window through the layout; m_view only points at it.
            m_view = new QuickCommandView(*m_fx->env.root, *m_vm, *m_coordinator, m_fx->sheets, m_fx->desktop);
            layout->addWidget(m_view);
            m_window->resize(600, 520);
            m_window->show();
            if (window.endsWith(u"answer"_s)) {
                // Two exchanges: the earlier one in bubbles under the theme button, the latest a
                // link only.
                const QStringList answers{u"Hello"_s, u"[The guide](https://example.com/guide)"_s};
                // Each exchange sets the server's reply, types a prompt and presses Return. It
                // returns nullptr unless the server saw request i + 1 and the view model finished.
                for (int i = 0; i < answers.size(); ++i) {
                    m_fx->server.reply = openAIAnswer({answers.at(i)});
                    m_view->setPrompt(u"question %1"_s.arg(i));
                    QTest::keyClick(m_view->promptField(), Qt::Key_Return);
                    if (!QTest::qWaitFor([this, i] { return m_fx->server.requests.size() == i + 1; }) ||
                        !PanelFixture::finished(*m_vm))
                        return nullptr;
                }
                // The theme button appears only once the earlier exchange is shown, so that is
                // awaited before returning.
                if (!QTest::qWaitFor([this] {
                        auto* themes = m_view->findChild<QToolButton*>(u"themeMenu"_s);
                        return themes && themes->isVisibleTo(m_window.get());
                    }))
                    return nullptr;
            } else if (window.endsWith(u"palette"_s)) {
                m_view->flags().setDismissActionsPane(false);
            } else if (window.endsWith(u"provider sheet"_s)) {
                // With a key required, the panel opens a dialog inside the window. The dialog
                // itself, resized to 400×300, is what is returned and measured.
                m_vm->setApiKeyRequired(true);
                QDialog* sheet = nullptr;
                if (!QTest::qWaitFor([&sheet, this] {
                        sheet = m_window->findChild<QDialog*>();
                        return sheet && sheet->isVisible();
                    }))
                    return nullptr;
                sheet->resize(400, 300);
                return sheet;
            }
            return m_window.get();
        }
        if (window == u"standalone window"_s) {
            auto* view = new ContentView(*m_fx->env.root, m_fx->sheets, m_fx->desktop);
            layout->addWidget(view);
            // Gives the standalone window quoted words to show, so its context has text.
            view->viewModel().setContext(ViewModel::Context{std::nullopt, u"Quoted words"_s, {}}, false);
            m_window->show();
            return m_window.get();
        }
        if (window == u"Ollama editor"_s) {
            layout->addWidget(new OllamaProviderEditor(*m_fx->env.root));
            m_window->show();
            return m_window.get();
        }
        // Maps each settings row name to its page; the view is opened on that page.
        const QHash<QString, SettingsView::Tab> pages{
            {u"settings, General"_s, SettingsView::general},   {u"settings, Providers"_s, SettingsView::providers},
            {u"settings, Commands"_s, SettingsView::commands}, {u"settings, Assistants"_s, SettingsView::assistants},
            {u"settings, Web Mode"_s, SettingsView::webMode},  {u"settings, Advanced"_s, SettingsView::advanced}};
        auto* settings = new SettingsView(*m_fx->env.root, *m_shortcuts);
        layout->addWidget(settings);
        settings->setSelection(pages.value(window));
        m_window->show();
        return m_window.get();
    }

    std::unique_ptr<PanelFixture> m_fx;
    std::unique_ptr<RecordedShortcuts> m_shortcuts;
    std::unique_ptr<ViewModel> m_vm;
    std::unique_ptr<QuickCommandCoordinator> m_coordinator;
    std::unique_ptr<QWidget> m_window;
    QuickCommandView* m_view = nullptr;
};

QTEST_MAIN(TestLiveAppearance)
#include "tst_liveappearance.moc"
