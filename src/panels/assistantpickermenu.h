#pragma once

#include "store/entities.h"

#include <QPointer>
#include <QToolButton>

class RootViewModel;
class ViewModel;

// The assistant whose instruction the next runs of the quick-command panel use: a menu of
// "Add new Assistant", "Default" (none) and the stored assistants. The label is the chosen
// assistant's symbol and title in the accent colour, or a symbol alone while none is chosen.
class AssistantPickerMenu : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(bool editorPresented READ isEditorPresented NOTIFY editorPresentedChanged)
public:
    // Binds the assistant of `viewModel`.
    AssistantPickerMenu(RootViewModel& rootViewModel, ViewModel& viewModel, QWidget* parent = nullptr);

    // Symbols of the menu and the label.
    static QString addSymbol();     // "person.fill.badge.plus"
    static QString defaultSymbol(); // "brain.head.profile.fill"
    static QString unnamedSymbol(); // "person.fill.questionmark"

    // True from "Add new Assistant" until the editor reports that it closed.
    [[nodiscard]] bool isEditorPresented() const { return m_editorPresented; }

    // The entries of the menu as they stand now (rebuilt each time it opens).
    [[nodiscard]] QList<QAction*> entries();

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] int sideInset() const { return m_sideInset; }

public Q_SLOTS:
    // "Add new Assistant": asks for the assistant editor (see addNewAssistantRequested).
    void presentEditorToCreateNew();
    // The editor's completion: the assistant it saved is chosen at once.
    void assistantCreated(Assistant* assistant);
    // The editor closed, whether it saved or not.
    void editorClosed();

Q_SIGNALS:
    // The editor of a new assistant should open as a sheet of this window; whoever opens it
    // calls assistantCreated() when it saves and editorClosed() when it goes.
    void addNewAssistantRequested();
    void editorPresentedChanged(bool presented);

private:
    void refreshLabel();
    void rebuildMenu();
    void setEditorPresented(bool value);

    RootViewModel& m_root;
    ViewModel& m_viewModel;
    QPointer<Assistant> m_watched;
    bool m_editorPresented = false;
    int m_sideInset = 0;
    static constexpr int maximumTitleWidth = 180;
};
