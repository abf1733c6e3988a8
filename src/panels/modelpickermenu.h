#pragma once

#include <QStringList>
#include <QToolButton>

class QShortcut;
class RootViewModel;
class ViewModel;

// The model of a run panel's runs: a compact menu of the visible models. Ctrl+1 to Ctrl+9
// choose one of the first nine, Ctrl+Up and Ctrl+Down step through the list without opening
// the menu. Choosing a model (by click or by its digit) also makes it the default model of
// new runs; stepping changes only this panel's run.
//
// Nothing is cached: the list, the labels and the symbols are read from the central state
// whenever the menu opens or a shortcut fires, so a change of providers shows at once.
class ModelPickerMenu : public QToolButton
{
    Q_OBJECT
public:
    // Binds the model of `viewModel`.
    ModelPickerMenu(RootViewModel& rootViewModel, ViewModel& viewModel, QWidget* parent = nullptr);

    // The distinct visible models in plain text order.
    [[nodiscard]] QStringList models() const;
    // What the menu shows for a model: its label in capitals.
    [[nodiscard]] static QString displayText(const QString& reference, const RootViewModel& root);
    // "photo" for a model that takes images, else "text.alignleft".
    [[nodiscard]] static QString symbolName(const QString& reference);

    // The action of a row: the run's model and the default model become `reference`.
    void select(const QString& reference);
    // One step up or down the list; a model that is not listed goes to the first (up) or the
    // last (down). The list does not wrap.
    void selectPreviousModel();
    void selectNextModel();

private:
    void refreshLabel();
    void rebuildMenu();
    void selectPosition(int position);

    RootViewModel& m_root;
    ViewModel& m_viewModel;
};
