/*
 * Builds, on first use, one table of NamedAction rows and answers lookups by walking it in order.
 * The user-facing texts are stored untranslated, marked with QT_TRANSLATE_NOOP under the
 * "NamedActions" context, and translated each time a *Text() accessor is called. Rows with
 * SettingsPage::none have no shortcut. Rows whose byName is false are left out of name lookups and
 * name lists.
 */
#include "store/namedactions.h"

#include <QCoreApplication>

namespace {

// Must equal the context used in QT_TRANSLATE_NOOP, or translate() finds no translation and
// returns the source text.
constexpr const char* context = "NamedActions";

// Rows with a page of general or advanced get a shortcut; that is five rows. The text fields of
// the rest are null. selectionMenu's trailing false is byName; every other row keeps the default
// true.
QList<NamedAction> makeNamedActions()
{
    using Id = NamedAction::Id;
    using Page = NamedAction::SettingsPage;
    // clang-format off
    return {
        {Id::selectToAI, QLatin1StringView("selectToAI"), QT_TRANSLATE_NOOP("NamedActions", "Context Menu"),
         QT_TRANSLATE_NOOP("NamedActions", "Use the currently selected text as context for a command in the next step. "
                                           "If no text is selected, then the text-selection-tool will be started."),
         QT_TRANSLATE_NOOP("NamedActions", "Show the command menu for the selected text"),
         "hasContextMenuShortcutConfigured", Page::general},
        {Id::quickCommand, QLatin1StringView("quickCommand"), QT_TRANSLATE_NOOP("NamedActions", "Quick Command"),
         QT_TRANSLATE_NOOP("NamedActions", "Use the currently selected text as context for quick command."),
         QT_TRANSLATE_NOOP("NamedActions", "Show or hide the quick-command panel"),
         "hasQuickCommandShortcutConfigured", Page::general},
        {Id::takeScreenshot, QLatin1StringView("takeScreenshot"), QT_TRANSLATE_NOOP("NamedActions", "Take Screenshot"),
         QT_TRANSLATE_NOOP("NamedActions", "Take a screenshot and use it as context for quick command."),
         QT_TRANSLATE_NOOP("NamedActions", "Use a screenshot as context"),
         "hasTakeScreenshotShortcutConfigured", Page::advanced},
        {Id::selectToCopy, QLatin1StringView("selectToCopy"), QT_TRANSLATE_NOOP("NamedActions", "Copy Text"),
         QT_TRANSLATE_NOOP("NamedActions", "Start the text-selection-tool and copy the recognized text to the clipboard."),
         QT_TRANSLATE_NOOP("NamedActions", "Copy the text of a screenshot"),
         "hasCopyTextShortcutConfigured", Page::advanced},
        {Id::webMode, QLatin1StringView("webMode"), QT_TRANSLATE_NOOP("NamedActions", "Web mode"),
         QT_TRANSLATE_NOOP("NamedActions", "Open the websites of ChatGPT, Gemini, ..."),
         QT_TRANSLATE_NOOP("NamedActions", "Open web mode"),
         nullptr, Page::advanced},
        // Only by name: the launcher's menu and the command line.
        {Id::standaloneWindow, QLatin1StringView("standaloneWindow"), nullptr, nullptr, nullptr, nullptr, Page::none},
        {Id::settings, QLatin1StringView("settings"), nullptr, nullptr, nullptr, nullptr, Page::none},
        // Opens the panel and captures afresh, never toggles it.
        {Id::showQuickCommand, QLatin1StringView("showQuickCommand"), nullptr, nullptr, nullptr, nullptr, Page::none},
        // The panel stays as it is until the screenshot is in.
        {Id::screenshotAsContext, QLatin1StringView("screenshotAsContext"), nullptr, nullptr, nullptr, nullptr,
         Page::none},
        // Ctrl+Shift click: the menu for the selection at the pointer, and nothing when none is
        // selected (no screenshot instead, unlike selectToAI). Not started from outside.
        {Id::selectionMenu, QLatin1StringView("selectionMenu"), nullptr, nullptr, nullptr, nullptr, Page::none,
         false},
    };
    // clang-format on
}

// A null text yields an empty QString instead of translating a null pointer.
QString translated(const char* text)
{
    return text ? QCoreApplication::translate(context, text) : QString();
}

} // namespace

QString NamedAction::labelText() const
{
    return translated(label);
}

QString NamedAction::settingsHintText() const
{
    return translated(settingsHint);
}

QString NamedAction::desktopDescriptionText() const
{
    return translated(desktopDescription);
}

// The function-local static is built once, on the first call. Rows therefore stay at fixed
// addresses, and namedAction can return pointers into the table.
const QList<NamedAction>& namedActions()
{
    static const QList<NamedAction> actions = makeNamedActions();
    return actions;
}

// A linear search. A row with byName false never matches, so "selectionMenu" yields null, as does
// any unknown name.
const NamedAction* namedAction(QStringView name)
{
    for (const NamedAction& action : namedActions()) {
        if (action.byName && action.name == name)
            return &action;
    }
    return nullptr;
}

QStringList namedActionNames()
{
    QStringList names;
    for (const NamedAction& action : namedActions()) {
        if (action.byName)
            names.append(action.name);
    }
    return names;
}

// Picks rows whose page is not none, in table order: selectToAI, quickCommand, takeScreenshot,
// selectToCopy and webMode.
QStringList shortcutActionNames()
{
    QStringList names;
    for (const NamedAction& action : namedActions()) {
        if (action.hasShortcut())
            names.append(action.name);
    }
    return names;
}
