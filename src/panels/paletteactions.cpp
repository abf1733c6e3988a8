/*
 * Builds the palette actions for a response, for choosing a model and for choosing an assistant,
 * together with the helpers they call. Each callback holds QPointer guards, so an action that runs
 * after its view model is gone does nothing. Copy & Paste writes the answer while our windows
 * still hold the focus and then hides every top-level window. Once the desktop confirms the copy,
 * it polls until the focus has left our windows and posts a paste key; when keys cannot be posted,
 * it tells the user to paste by hand. Clipboard text is made a run's context on a later turn of
 * the event loop.
 */
#include "panels/paletteactions.h"

#include "app/modelreferences.h"
#include "app/rootviewmodel.h"
#include "panels/panelslog.h"
#include "platform/clipboardaccess.h"
#include "platform/keyinjection.h"
#include "store/entities.h"
#include "themes/displaytext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace {

// The focus check repeats at this interval until keys.waitMs has passed: a wait of 200 ms, for
// example, allows about ten checks.
constexpr int focusPollMs = 20;

// Polls until the focus has left our windows, then pastes; gives up after the wait.
void pasteOnceFocusLeft(const PasteKeys& keys)
{
    // The clock is shared so it lives as long as the lambda that holds a copy; the timer is
    // parented to the application, so it outlives this call and frees itself through deleteLater.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(focusPollMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, keys] {
        // A missing focusIsOurs counts as the focus having left, so the paste is posted on the
        // first tick.
        const bool ours = keys.focusIsOurs && keys.focusIsOurs();
        if (!ours) {
            // deleteLater only defers the deletion, so the timer still exists for stop() while its
            // own timeout is being handled.
            timer->deleteLater();
            timer->stop();
            qCDebug(lcPanels) << "paste after hiding, waited" << clock->elapsed() << "ms";
            if (keys.postPaste)
                keys.postPaste();
            return;
        }
        // The time limit is checked only while the focus is still ours; when it runs out, polling
        // ends, no paste is posted and the answer stays on the clipboard.
        if (clock->elapsed() >= keys.waitMs) {
            timer->stop();
            timer->deleteLater();
            qCInfo(lcPanels) << "focus stayed in our windows; the answer is on the clipboard, no paste posted";
        }
    });
    timer->start();
}

// Copies the answer while our windows still have the keyboard focus (a Wayland compositor ignores
// the clipboard of a program without it, and hiding takes the focus away), then hides them. Once
// the desktop took the copy, `then` runs; a copy it did not take is told.
void copyThenHide(const QString& answer, ClipboardAccess& clipboard, const TellUser& tell,
                  const std::function<void()>& then)
{
    // The write is requested before hiding, because hiding takes away the focus the compositor
    // requires.
    QFuture<bool> taken = clipboard.writeTextConfirmed(answer);
    hideApplicationWindows();
    const auto settle = [tell, then](bool copied) {
        if (copied) {
            if (then)
                then();
            return;
        }
        qCInfo(lcPanels) << "the desktop did not take the copy of the answer";
        if (tell)
            tell(QObject::tr("The answer is not on the clipboard"),
                 QObject::tr("The desktop did not take Quorvelin's copy. Open the answer again and choose "
                             "\"Copy result\" (Ctrl+S)."));
    };
    // An already finished future settles at once; otherwise the continuation runs with the
    // application as its context object.
    if (taken.isFinished())
        settle(taken.result());
    else
        (void)taken.then(QCoreApplication::instance(), settle);
}

} // namespace

PasteKeys PasteKeys::through(KeyInjection& keys)
{
    PasteKeys paste;
    // The focus counts as ours when Qt reports a focus window, or when the key injector says the
    // focused window is one of ours.
    paste.focusIsOurs = [&keys] { return QGuiApplication::focusWindow() != nullptr || keys.focusedWindowIsOwn(); };
    paste.postPaste = [&keys] { keys.postPaste(); };
    // Whether pasting is possible is decided once, when the PasteKeys value is built.
    paste.pastes = keys.canPostKeys();
    return paste;
}

void hideApplicationWindows()
{
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window->isVisible() && !window->isHidden())
            window->hide();
    }
}

QList<ActionsView::Action> responseActions(ViewModel& viewModel, ClipboardAccess& clipboard, PasteKeys keys,
                                           TellUser tell)
{
    QPointer<ViewModel> vm(&viewModel);
    QList<ActionsView::Action> actions;
    actions.append({QStringLiteral("arrow.clockwise"), QObject::tr("Regenerate response"),
                    keyText(Qt::CTRL | Qt::Key_R), false, [vm] {
                        if (vm)
                            QTimer::singleShot(0, vm, [vm] { vm->regenerate(); });
                    }});
    actions.append({QStringLiteral("doc.on.clipboard"), QObject::tr("Copy result"), keyText(Qt::CTRL | Qt::Key_S),
                    false, [vm, &clipboard] {
                        // Unlike the two actions below, this copy neither hides the windows nor
                        // waits for the desktop's confirmation.
                        if (vm && vm->aiResult())
                            clipboard.writeText(*vm->aiResult());
                    }});
    actions.append({QStringLiteral("stop.circle.fill"), QObject::tr("Stop generating"),
                    keyText(QKeyCombination(Qt::Key_Escape)), false, [vm] {
                        // Cancelling is attempted only while an AI interface exists.
                        if (vm && vm->aiInterface())
                            vm->cancel();
                    }});
    actions.append({QStringLiteral("text.insert"), QObject::tr("Copy & Paste response"), std::nullopt, false,
                    [vm, &clipboard, keys, tell] {
                        if (!vm || !vm->aiResult())
                            return;
                        copyThenHide(*vm->aiResult(), clipboard, tell, [keys, tell] {
                            // When keys can be posted, the paste waits for the focus to leave our
                            // windows; otherwise the user is told to paste the answer themselves.
                            if (keys.pastes) {
                                pasteOnceFocusLeft(keys);
                            } else if (tell) {
                                tell(QObject::tr("The answer is on the clipboard"),
                                     QObject::tr("This desktop lets no program type into another: paste it "
                                                 "with Ctrl+V."));
                            }
                        });
                    }});
    actions.append({QStringLiteral("eye.slash"), QObject::tr("Copy response and hide"), std::nullopt, false,
                    [vm, &clipboard, tell] {
                        if (!vm || !vm->aiResult())
                            return;
                        // An empty follow-up means nothing more happens after a confirmed copy.
                        copyThenHide(*vm->aiResult(), clipboard, tell, {});
                    }});
    return actions;
}

void selectModel(ViewModel& viewModel, const QString& reference, RootViewModel& root, ModelChoiceScope scope)
{
    viewModel.setModel(reference);
    // Only alsoDefault also changes the root's selected model, which applies to new runs.
    if (scope == ModelChoiceScope::alsoDefault)
        root.setSelectedModel(reference);
}

ActionsView::Action modelAction(const QString& reference, ViewModel& viewModel, RootViewModel& root,
                                ModelChoiceScope scope)
{
    QPointer<ViewModel> vm(&viewModel);
    QPointer<RootViewModel> central(&root);
    return {isVisionModel(reference) ? QStringLiteral("photo") : QStringLiteral("text.alignleft"),
            QObject::tr("Model: ") + modelLabel(reference, root), std::nullopt, true, [vm, central, reference, scope] {
                // Both guards must hold: the action does nothing if either view model has been
                // destroyed.
                if (vm && central)
                    selectModel(*vm, reference, *central, scope);
            }};
}

QList<ActionsView::Action> modelActions(const QStringList& references, ViewModel& viewModel, RootViewModel& root,
                                        ModelChoiceScope scope)
{
    QList<ActionsView::Action> actions;
    actions.reserve(references.size());
    for (const QString& reference : references)
        actions.append(modelAction(reference, viewModel, root, scope));
    return actions;
}

ActionsView::Action assistantAction(Assistant* assistant, ViewModel& viewModel)
{
    QPointer<ViewModel> vm(&viewModel);
    QPointer<Assistant> chosen(assistant);
    // The assistant is dereferenced while the action is built, so it must be non-null here; a
    // missing icon or title becomes an empty string.
    return {assistant->icon().value_or(QString()), QObject::tr("Assistant: ") + assistant->title().value_or(QString()),
            std::nullopt, true, [vm, chosen] {
                // An assistant deleted since the list was built is not chosen.
                if (vm && chosen)
                    vm->setAssistant(chosen);
            }};
}

std::optional<ViewModel::Context> runWithClipboardText(ViewModel& viewModel, const ClipboardAccess& clipboard, bool run)
{
    // Without clipboard text, the function returns nullopt and schedules nothing.
    const std::optional<QString> text = clipboard.readText();
    if (!text)
        return std::nullopt;
    // Only the middle field of the context is set, to the clipboard text.
    ViewModel::Context context{std::nullopt, *text, std::nullopt};
    QPointer<ViewModel> vm(&viewModel);
    // The returned context describes the change before it is applied; setContext runs on a later
    // turn, and only if the view model still exists.
    QTimer::singleShot(0, &viewModel, [vm, context, run] {
        if (vm)
            vm->setContext(context, run);
    });
    return context;
}
