#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>

class Assistant;
class Command;

class QWidget;

// The settings widgets a run panel shows as sheets: the panels cannot include the settings
// window's code, so the shell fills in a factory for each and hands the whole to every run panel
// it makes; it outlives the panels.
//
//   sheets.providersTab = [&root](QWidget* parent) { return new ProvidersTab(root, false, parent); };
//   new ContentView(root, sheets, ...);
//
// A factory's widget ends its sheet by closing itself or its window (`close()`,
// `window()->close()`, a QDialog's accept()/reject()), or by being deleted; the user can also
// close the sheet with Escape. Without a factory the sheet holds an empty placeholder and
// nothing else.
struct PanelSheets
{
    // The providers and models page, without its add button.
    std::function<QWidget*(QWidget* parent)> providersTab;
    // The editor of one stored command (never called without one).
    std::function<QWidget*(Command* command, QWidget* parent)> commandEditor;
    // The editor of a new assistant; it calls `saved` with the stored assistant before it closes.
    std::function<QWidget*(QWidget* parent, std::function<void(Assistant*)> saved)> assistantEditorForNew;

    // The installed factory's widget, else an empty placeholder.
    [[nodiscard]] QWidget* makeProvidersTab(QWidget* parent) const;
    [[nodiscard]] QWidget* makeCommandEditor(Command* command, QWidget* parent) const;
    [[nodiscard]] QWidget* makeAssistantEditorForNew(QWidget* parent, std::function<void(Assistant*)> saved) const;

    // Shows `content` in a window-modal dialog over `host`'s window (opened with open(), never
    // exec()) and returns the dialog, which deletes itself once closed. `closed` runs once,
    // whichever way the sheet ends.
    static QPointer<QDialog> presentSheet(QWidget* content, QWidget* host, std::function<void()> closed = {});
};
