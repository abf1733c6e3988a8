#pragma once

#include "editorsupport.h"
#include "store/entities.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class RootViewModel;

// Adds a web-mode site or changes the title and address of one. Only http and https addresses
// with a host are stored: web mode loads the address into a browser that runs its pages.
// Nothing is written before "Save"; a refused address or a save the store refuses is shown in
// the editor, which stays open with what was typed. Open it with open().
class WebModeSiteEditor : public QDialog
{
    Q_OBJECT
public:
    using Mode = EditorMode<WebModeSite>;

    // The address typed, checked: the URL to store, or why it is refused (an empty text gives
    // neither).
    struct Address
    {
        std::optional<QUrl> url;
        QString problem;
    };
    static Address checkAddress(const QString& text);

    WebModeSiteEditor(RootViewModel& root, Mode mode, QWidget* parent = nullptr);

    [[nodiscard]] const Mode& mode() const { return m_mode; }
    void reload();
    // Writes the fields; on success emits saved() and closes, else shows why and stays open.
    bool save();
    // A title that is not blank and an address typed; whether the address is acceptable is
    // told when the field is left or on "Save".
    [[nodiscard]] bool canSave() const;

    [[nodiscard]] QLineEdit* titleField() const { return m_title; }
    [[nodiscard]] QLineEdit* urlField() const { return m_url; }
    [[nodiscard]] QPushButton* saveButton() const { return m_save; }
    [[nodiscard]] QPushButton* cancelButton() const { return m_cancel; }
    [[nodiscard]] QLabel* errorLabel() const { return m_error; }

Q_SIGNALS:
    void saved(WebModeSite* site);

private:
    void updateSaveButton();
    bool showAddressProblem();

    RootViewModel& m_root;
    Mode m_mode;
    QLineEdit* m_title;
    QLineEdit* m_url;
    QLabel* m_error;
    QPushButton* m_cancel;
    QPushButton* m_save;
};
