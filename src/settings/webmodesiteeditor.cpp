/*
 * Edits the title and address of a web-mode site in a dialog. Save is enabled only when both
 * fields hold text. The address is checked through checkAddress when the field is left and again
 * on save. Save creates the site or updates the existing one, then persists through the data
 * controller; on success it emits saved and accepts, otherwise it shows the error label and stays
 * open. Editing the address hides that label again.
 */
#include "settings/webmodesiteeditor.h"

#include "app/rootviewmodel.h"
#include "settings/editorsupport.h"
#include "settings/settingslog.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

WebModeSiteEditor::Address WebModeSiteEditor::checkAddress(const QString& text)
{
    // Blank or whitespace-only text gives neither a URL nor a problem.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    // Strict parsing marks text with invalid characters as invalid instead of correcting it.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return {std::nullopt, tr("This is not a valid address.")};
    // Anything else (javascript:, file:, data:, a bare host name) would run or open something
    // other than a web page inside web mode's browser.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return {std::nullopt, tr("Only addresses that start with http:// or https:// can be opened in web mode.")};
    // Text such as "http:/path" has an allowed scheme but an empty host, so it is refused here.
    if (url.host().isEmpty())
        return {std::nullopt, tr("The address has no host name.")};
    return {url, QString()};
}

WebModeSiteEditor::WebModeSiteEditor(RootViewModel& root, Mode mode, QWidget* parent)
    : QDialog(parent), m_root(root), m_mode(std::move(mode)), m_title(new QLineEdit(this)), m_url(new QLineEdit(this)),
      m_error(makeEditorErrorLabel(this))
{
    setWindowTitle(m_mode.isNew() ? tr("New Site") : tr("Edit Site"));
    setFixedWidth(500);

    m_title->setPlaceholderText(tr("Title"));
    m_url->setPlaceholderText(QStringLiteral("https://"));
    m_url->setInputMethodHints(Qt::ImhUrlCharactersOnly);

    auto* form = new QFormLayout;
    form->addRow(tr("Title"), m_title);
    form->addRow(tr("URL"), m_url);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    const EditorButtons buttons = makeEditorButtons(this);
    m_cancel = buttons.cancel;
    m_save = buttons.save;

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_error);
    layout->addSpacing(10);
    layout->addLayout(buttons.row);

    connect(m_title, &QLineEdit::textChanged, this, &WebModeSiteEditor::updateSaveButton);
    // The error belongs to the old text, so it is hidden and the dialog shrinks back as soon as
    // the address changes.
    connect(m_url, &QLineEdit::textChanged, this, [this] {
        if (m_error->isVisible()) {
            m_error->hide();
            adjustSize();
        }
        updateSaveButton();
    });
    // Leaving the field or pressing Return shows a refused address before Save is tried.
    connect(m_url, &QLineEdit::editingFinished, this, &WebModeSiteEditor::showAddressProblem);
    connect(m_save, &QPushButton::clicked, this, &WebModeSiteEditor::save);

    reload();
    m_title->setFocus();
    adjustSize();
}

void WebModeSiteEditor::reload()
{
    // Fields are filled only when the mode holds a site; otherwise they keep their current text.
    if (const WebModeSite* site = m_mode.object()) {
        m_url->setText(site->url() ? site->url()->toString() : QString());
        m_title->setText(site->title().value_or(QString()));
    }
    m_error->hide();
    updateSaveButton();
}

bool WebModeSiteEditor::canSave() const
{
    // This checks only that the fields are not blank; whether the address is acceptable is decided
    // in save.
    return !isBlank(m_title->text()) && !isBlank(m_url->text());
}

void WebModeSiteEditor::updateSaveButton()
{
    m_save->setEnabled(canSave());
}

bool WebModeSiteEditor::showAddressProblem()
{
    const QString problem = checkAddress(m_url->text()).problem;
    if (problem.isEmpty())
        return false;
    showEditorError(m_error, problem, StoreError{});
    adjustSize();
    return true;
}

bool WebModeSiteEditor::save()
{
    if (!canSave())
        return false;
    const Address address = checkAddress(m_url->text());
    // canSave has already ruled out a blank address, so a missing URL here always comes with a
    // problem to show.
    if (!address.url) {
        showAddressProblem();
        return false;
    }
    DataController& store = m_root.dataController();
    WebModeSite* site = m_mode.object();
    if (m_mode.isNew()) {
        site = store.createWebModeSite();
        // A new site gets a fresh identifier before its fields are written.
        site->setIdentifier(QUuid::createUuid());
    } else if (!site) {
        showEditorError(m_error, tr("This site is no longer stored."), StoreError{});
        return false;
    }
    // Show and order keep their values: a new site is shown, an edited one stays where it was.
    site->setTitle(m_title->text());
    site->setUrl(*address.url);
    // If the save fails, the dialog keeps the typed values so the user can retry.
    if (const std::optional<StoreError> error = store.save()) {
        qCWarning(lcSettings) << "a web-mode site could not be saved";
        showEditorError(m_error, tr("The site could not be saved:"), *error);
        adjustSize();
        return false;
    }
    m_error->hide();
    // Listeners get the site before the dialog closes.
    Q_EMIT saved(site);
    accept();
    return true;
}
