#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QDialog;
class QHBoxLayout;

class QScrollArea;
class QTableView;
class QToolButton;
class ModelsTableModel;
class ProviderEditor;
class RootViewModel;

// Every AI provider in a strip (enabled ones first) with an enable checkbox and a button that
// opens its editor in a sheet; a "+" button for a new OpenAI-compatible provider (the settings
// window shows it, the run panels' sheets do not); and the table of the enabled providers'
// models, in which Space or the "Show" checkbox hides a model from the model pickers.
class ProvidersTab : public QWidget
{
    Q_OBJECT
public:
    ProvidersTab(RootViewModel& root, bool showAddButton, QWidget* parent = nullptr);

    [[nodiscard]] bool showsAddButton() const { return m_showAddButton; }
    [[nodiscard]] QToolButton* addButton() const { return m_addButton; }

    // The provider ids in the order the strip shows them.
    [[nodiscard]] QStringList stripOrder() const;
    // The strip's cell of a provider (its edit button is "edit", its checkbox "enabled").
    [[nodiscard]] QWidget* cell(const QString& providerId) const;

    // Opens the editor sheet of a provider; nothing when no provider has the id.
    void editProvider(const QString& providerId);
    // Opens the sheet of a new custom provider.
    void addProvider();
    // The id whose editor sheet is open; none while no editor sheet is.
    [[nodiscard]] std::optional<QString> providerToEdit() const { return m_providerToEdit; }
    [[nodiscard]] bool isAddingProvider() const { return m_addingProvider; }
    [[nodiscard]] QDialog* sheet() const { return m_sheet; }
    [[nodiscard]] ProviderEditor* editor() const;

    // The editor a provider's sheet shows: OpenAI, Ollama and Groq have forms of their own, every
    // other provider gets the generic editor with the general hints. Null for an unknown id.
    static ProviderEditor* makeEditor(RootViewModel& root, const QString& providerId, QWidget* parent);

    // Enables or disables a provider and rebuilds the lists.
    void setProviderEnabled(const QString& providerId, bool enabled);

    [[nodiscard]] QTableView* modelsTable() const { return m_table; }
    [[nodiscard]] QScrollArea* providerStrip() const { return m_strip; }
    [[nodiscard]] QSet<QString> selectedModels() const;
    void selectModels(const QSet<QString>& references);
    // What Space does: every selected model that is hidden is shown, every other one hidden.
    void toggleHiddenForSelection();

    // The "Kind" of a model reference: "photo" for a model that takes images, else "text.alignleft".
    static QString kindSymbol(const QString& reference);

    // The open error alert, if any.
    [[nodiscard]] QMessageBox* openMessage() const { return m_message; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildStrip();
    void fitModelColumn();
    void updatePagers();
    // Scrolls the strip, by whole cells, until the cell at this place in it shows.
    void scrollToCell(int index);
    void openSheet(ProviderEditor* editor, const QString& title);
    void showError(const QString& text);

    RootViewModel& m_root;
    bool m_showAddButton;
    QScrollArea* m_strip = nullptr;
    QWidget* m_cells = nullptr;
    QToolButton* m_earlierPager = nullptr;
    QToolButton* m_morePager = nullptr;
    // How far one cell is from the next.
    int m_cellStep = 0;
    QHBoxLayout* m_cellsLayout = nullptr;
    QToolButton* m_addButton = nullptr;
    QTableView* m_table = nullptr;
    ModelsTableModel* m_model = nullptr;
    std::optional<QString> m_providerToEdit;
    bool m_addingProvider = false;
    QPointer<QDialog> m_sheet;
    QPointer<QMessageBox> m_message;
};
