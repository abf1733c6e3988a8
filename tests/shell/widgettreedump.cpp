// Writes the widget tree of every window the program opens (the tray menu, the quick-command
// panel, a "Main" window, the settings window with each provider's editor, the command editor)
// to standard output, so that a change meant to move code around can be checked to leave every
// window as it was: run it before and after, and compare the two outputs.
#include "endtoendsupport.h"
#include "settings/providereditor.h"
#include "settings/providerstab.h"
#include "settings/settingsview.h"
#include "shell/shellwindows.h"
#include "shell/traymenu.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QTextStream>

namespace {

// Builds one line per object: the class name first, then only the attributes that are set or
// differ from the default, so two dumps differ only where a window did. A QPushButton named "ok"
// with text "OK" gives "QPushButton name=ok shown text=OK".
QString describe(const QObject* object)
{
    QStringList parts{QString::fromLatin1(object->metaObject()->className())};
    if (!object->objectName().isEmpty())
        parts << QStringLiteral("name=") + object->objectName();
    if (const auto* widget = qobject_cast<const QWidget*>(object)) {
        // isHidden reads the widget's own hidden state, so a child inside a closed window still
        // prints "shown" unless it was hidden itself.
        parts << (widget->isHidden() ? QStringLiteral("hidden") : QStringLiteral("shown"));
        if (widget->isWindow() && !widget->windowTitle().isEmpty())
            parts << QStringLiteral("title=") + widget->windowTitle();
        if (!widget->toolTip().isEmpty())
            parts << QStringLiteral("tip=") + widget->toolTip();
        if (!widget->accessibleName().isEmpty())
            parts << QStringLiteral("a11y=") + widget->accessibleName();
        if (!widget->isEnabled())
            parts << QStringLiteral("disabled");
    }
    if (const auto* label = qobject_cast<const QLabel*>(object))
        parts << QStringLiteral("text=") + label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(object))
        parts << QStringLiteral("text=") + button->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(object))
        parts << QStringLiteral("placeholder=") + edit->placeholderText();
    if (const auto* action = qobject_cast<const QAction*>(object)) {
        parts << QStringLiteral("text=") + action->text();
        if (action->isSeparator())
            parts << QStringLiteral("separator");
        if (!action->shortcut().isEmpty())
            parts << QStringLiteral("shortcut=") + action->shortcut().toString();
    }
    // Newlines inside texts become a literal backslash and n, so every object stays on one output
    // line and the indentation written by dump still maps to depth.
    return parts.join(QLatin1Char(' ')).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
}

void dump(QTextStream& out, const QObject* object, int depth)
{
    // An object that is neither a widget, an action nor a layout is skipped along with every child
    // beneath it, because the recursion stops here.
    if (!qobject_cast<const QWidget*>(object) && !qobject_cast<const QAction*>(object) &&
        !qobject_cast<const QLayout*>(object))
        return;
    // Two spaces per level, and children are visited in QObject child order, so a reordering of
    // children shows up as a difference.
    out << QString(depth * 2, QLatin1Char(' ')) << describe(object) << '\n';
    for (const QObject* child : object->children())
        dump(out, child, depth + 1);
}

void dumpWindow(QTextStream& out, const QString& heading, const QWidget* window)
{
    out << "== " << heading << '\n';
    // A window that did not open still prints its heading and "(none)", so its absence shows in a
    // comparison.
    if (window)
        dump(out, window, 0);
    else
        out << "(none)\n";
}

} // namespace

int main(int argc, char* argv[])
{
    IdleShellSession session(argc, argv);
    // Failure goes to standard error and nothing is written to standard output, so a comparison
    // sees an empty dump.
    if (!session.ready()) {
        QTextStream(stderr) << "widgettreedump: the program did not start\n";
        return 1;
    }
    QuorvelinApp& shell = *session.app->shell;
    RootViewModel& root = session.app->core.root();
    QTextStream out(stdout);
    // Posted events are delivered over a fixed five rounds, because handling one batch can post
    // more; the count is fixed, not a check that the queue is empty.
    const auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::sendPostedEvents();
    };

    // Rebuilt first, so the menu's actions reflect the current state before they are dumped.
    shell.trayMenu().rebuild();
    dumpWindow(out, QStringLiteral("tray menu"), shell.trayMenu().menu());

    shell.delegate().showQuickCommandPane(std::nullopt, false);
    settle();
    dumpWindow(out, QStringLiteral("quick-command panel"), shell.delegate().quickCommandPanel());

    dumpWindow(out, QStringLiteral("main window"), shell.windows().openMainWindow());
    QWidget* settings = shell.windows().openSettings();
    settle();
    dumpWindow(out, QStringLiteral("settings"), settings);
    dumpWindow(out, QStringLiteral("command editor"), shell.windows().openCommandEditor());

    // The settings window may be the SettingsView itself or contain one; with neither, no provider
    // editor is dumped.
    auto* view = qobject_cast<SettingsView*>(settings);
    if (!view && settings)
        view = settings->findChild<SettingsView*>();
    if (view) {
        for (const QString& id : view->providersTab()->stripOrder()) {
            // Each editor is made without a parent and destroyed by unique_ptr at the end of its
            // iteration, so it appears only under its own heading.
            std::unique_ptr<ProviderEditor> editor(ProvidersTab::makeEditor(root, id, nullptr));
            dumpWindow(out, QStringLiteral("provider editor ") + id, editor.get());
        }
    }
    out.flush();
    return 0;
}
