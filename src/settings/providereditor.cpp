/*
 * Builds the provider form, fills it from the provider looked up by id, and runs Save as a chain
 * of steps that each end in the next step or in finishSave(). save() validates the host and may
 * first ask about plain http. continueSave() writes the fields and makes them durable, in the
 * store or through the user defaults. storeKeyThenCheck() writes the key through the keychain when
 * it is needed, and checkKey() asks the provider's interface whether it answers. m_checking is
 * raised when a save starts and lowered by finishSave() or by the check's reply; it disables Save
 * and Delete and drives the spinner and dot through updateIndicator(). Alerts and the http
 * question share m_message, so opening one closes any open one.
 */
#include "settings/providereditor.h"

#include "app/modelreferences.h"
#include "app/providerdescriptors.h"
#include "app/rootviewmodel.h"
#include "providers/aiinterface.h"
#include "providers/networkpolicy.h"
#include "settings/providerlookup.h"
#include "settings/settingslog.h"
#include "store/entities.h"
#include "store/keychain.h"
#include "themes/namedimages.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int minimumEditorWidth = 500;
constexpr int headerIconSize = 16;

// validColor paints the dot only after a check that got an answer; invalidColor paints the dot for
// notValid and unknown, and the key-error text.
const QColor validColor(0x34, 0xc7, 0x59);
const QColor invalidColor(0xff, 0x3b, 0x30);

// Compares without regard to case, so "LocalHost" and "api.localhost" count as this machine; any
// other name goes unchanged to isLoopbackAddress.
bool isLoopbackHost(const QString& host)
{
    const QString lower = host.toLower();
    if (lower == QLatin1String("localhost") || lower.endsWith(QLatin1String(".localhost")))
        return true;
    return isLoopbackAddress(host);
}

// Hints and notes: small, in the secondary colour.
void makeSecondary(QWidget* widget)
{
    QFont font = widget->font();
    // Scales by 0.85, so a 10-point font becomes 8.5 points.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    widget->setFont(font);
    // The role is set on the widget itself; a composite hint also has its plain child labels
    // recoloured below.
    widget->setForegroundRole(QPalette::PlaceholderText);
    for (QLabel* label : widget->findChildren<QLabel*>()) {
        if (label->foregroundRole() == QPalette::WindowText) // links keep their own colour
            label->setForegroundRole(QPalette::PlaceholderText);
    }
}

// Reparents each non-null widget into a fresh, margin-less column with 4 pixels between entries,
// so a caller may pass null for an absent hint and it is skipped.
QWidget* stacked(QWidget* parent, std::initializer_list<QWidget*> widgets)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    for (QWidget* widget : widgets) {
        if (widget) {
            widget->setParent(box);
            layout->addWidget(widget);
        }
    }
    return box;
}

// Adds a row whose field stands over its hints. The row's label belongs to the field itself, not
// to the box that holds both; a label is read as a name only beside its field, so the field
// carries the name too.
void addStackedRow(QFormLayout* form, const QString& label, QWidget* field, QWidget* box)
{
    form->addRow(label, box);
    if (auto* title = qobject_cast<QLabel*>(form->labelForField(box)))
        title->setBuddy(field);
    field->setAccessibleName(label);
}

} // namespace

ProviderEditor::HostCheck ProviderEditor::checkHost(const QString& text)
{
    // A default HostCheck, with no url and no error, is what an empty or blank text yields, so a
    // save then clears the host instead of refusing it.
    HostCheck check;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return check;
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        check.error = tr("The host must be a web address that begins with http:// or https://, such as "
                         "https://api.example.com.");
        return check;
    }
    check.url = url;
    check.plainHttpToRemote = scheme == QLatin1String("http") && !isLoopbackHost(url.host());
    return check;
}

QStringList ProviderEditor::modelNames(const QString& text)
{
    QStringList names;
    // Example: " a, ,b ," gives ["a", "b"]; duplicates are kept.
    for (const QString& piece : text.split(QLatin1Char(','))) {
        const QString name = piece.trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

ProviderEditor::ProviderEditor(RootViewModel& root, Mode mode, HintBuilder apiKeyHint, HintBuilder modelsHint,
                               QWidget* parent)
    : QWidget(parent), m_root(root), m_mode(std::move(mode)), m_newIdentifier(QUuid::createUuid())
{
    // Order matters: the widgets must exist before load() fills them and updateRows() sets
    // visibility, and updateIndicator() then hides both spinner and dot, since nothing is checking
    // and no key state is known.
    buildForm(apiKeyHint, modelsHint);
    load();
    updateRows();
    updateIndicator();
    // Later list changes refresh visibility, header and placeholders only; load() is not rerun, so
    // the fields keep what the user typed.
    connect(&m_root, &RootViewModel::aiProvidersChanged, this, &ProviderEditor::updateRows);
}

ProviderEditor::~ProviderEditor() = default;

std::shared_ptr<AIProvider> ProviderEditor::provider() const
{
    // Looked up afresh on each call; a null result in edit mode means the provider has been
    // removed.
    return m_mode.isNew() ? nullptr : findProvider(m_root, m_mode.providerId());
}

QString ProviderEditor::keyError() const
{
    // A hidden label counts as no error, whatever text it still holds.
    return m_keyErrorLabel->isHidden() ? QString() : m_keyErrorLabel->text();
}

void ProviderEditor::buildForm(const HintBuilder& apiKeyHint, const HintBuilder& modelsHint)
{
    setMinimumWidth(minimumEditorWidth);
    auto* outer = new QVBoxLayout(this);
    const QMargins defaults = outer->contentsMargins();
    // Keeps the style's side and bottom margins and sets only the top to 10.
    outer->setContentsMargins(defaults.left(), 10, defaults.right(), defaults.bottom());
    outer->setSpacing(20);
    outer->addLayout(buildHeader());

    m_form = new QFormLayout;
    m_form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    outer->addLayout(m_form);
    // updateRows() shows and hides the first three rows by their position.
    addNameRow();
    addHostRow();
    addApiKeyRow(apiKeyHint);
    addModelsRow(modelsHint);
    // Added as a label-less row, so the buttons span both columns of the form.
    m_form->addRow(buildButtonRow());
    // Connected last, once every widget it refers to exists.
    wireSignals();
}

// The provider's icon and name, centred.
QLayout* ProviderEditor::buildHeader()
{
    auto* header = new QHBoxLayout;
    m_headerIcon = new QLabel(this);
    m_headerIcon->setFixedSize(headerIconSize, headerIconSize);
    m_headerTitle = new QLabel(this);
    m_headerTitle->setObjectName(QStringLiteral("providerTitle"));
    // Plain text, so a provider name with markup characters shows as typed.
    m_headerTitle->setTextFormat(Qt::PlainText);
    QFont bold = m_headerTitle->font();
    bold.setBold(true);
    m_headerTitle->setFont(bold);
    m_headerTitle->setForegroundRole(QPalette::PlaceholderText);
    header->addStretch();
    header->addWidget(m_headerIcon, 0, Qt::AlignVCenter);
    header->addWidget(m_headerTitle, 0, Qt::AlignVCenter);
    header->addStretch();
    return header;
}

void ProviderEditor::addNameRow()
{
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("nameField"));
    m_form->addRow(tr("Name"), m_name);
}

void ProviderEditor::addHostRow()
{
    m_host = new QLineEdit(this);
    m_host->setObjectName(QStringLiteral("hostField"));
    m_hostNote = new QLabel(this);
    m_hostNote->setObjectName(QStringLiteral("hostNote"));
    m_hostNote->setTextFormat(Qt::PlainText);
    m_hostNote->setWordWrap(true);
    makeSecondary(m_hostNote);
    addStackedRow(m_form, tr("Host"), m_host, stacked(this, {m_host, m_hostNote}));
}

// The key field over the caller's hint and the error of the last key write.
void ProviderEditor::addApiKeyRow(const HintBuilder& apiKeyHint)
{
    m_apiKey = new QLineEdit(this);
    m_apiKey->setObjectName(QStringLiteral("apiKeyField"));
    // Password echo hides the key; the input hints keep it out of prediction and automatic
    // capitals.
    m_apiKey->setEchoMode(QLineEdit::Password);
    m_apiKey->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    // The builder gets this widget as parent; a null builder or a null result leaves no hint, and
    // stacked() skips the null.
    m_apiKeyHint = apiKeyHint ? apiKeyHint(this) : nullptr;
    if (m_apiKeyHint) {
        m_apiKeyHint->setObjectName(QStringLiteral("apiKeyHint"));
        makeSecondary(m_apiKeyHint);
    }
    m_keyErrorLabel = new QLabel(this);
    m_keyErrorLabel->setObjectName(QStringLiteral("keyError"));
    m_keyErrorLabel->setTextFormat(Qt::PlainText);
    m_keyErrorLabel->setWordWrap(true);
    // Coloured through the palette's WindowText, the role a QLabel draws its text with.
    QPalette errorPalette = m_keyErrorLabel->palette();
    errorPalette.setColor(QPalette::WindowText, invalidColor);
    m_keyErrorLabel->setPalette(errorPalette);
    m_keyErrorLabel->hide();
    addStackedRow(m_form, tr("API-Key"), m_apiKey, stacked(this, {m_apiKey, m_apiKeyHint, m_keyErrorLabel}));
}

void ProviderEditor::addModelsRow(const HintBuilder& modelsHint)
{
    m_models = new QLineEdit(this);
    m_models->setObjectName(QStringLiteral("modelsField"));
    m_models->setPlaceholderText(QStringLiteral("llama2, mistral, codellama"));
    QWidget* modelsHintWidget = modelsHint ? modelsHint(this) : nullptr;
    if (modelsHintWidget) {
        modelsHintWidget->setObjectName(QStringLiteral("modelsHint"));
        makeSecondary(modelsHintWidget);
    }
    addStackedRow(m_form, tr("Custom Models"), m_models, stacked(this, {m_models, modelsHintWidget}));
}

// The key check's indicator, then Save, Delete and Close, at the right.
QWidget* ProviderEditor::buildButtonRow()
{
    auto* buttons = new QWidget(this);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(5);
    buttonRow->addStretch();
    addKeyCheckIndicator(buttonRow, buttons);
    m_saveButton = new QPushButton(tr("Save"), buttons);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_deleteButton = new QPushButton(tr("Delete"), buttons);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    m_closeButton = new QPushButton(tr("Close"), buttons);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    for (QPushButton* button : {m_saveButton, m_deleteButton, m_closeButton}) {
        // With auto-default off, Return in a field of the enclosing dialog does not press one of
        // these buttons.
        button->setAutoDefault(false);
        buttonRow->addWidget(button, 0, Qt::AlignVCenter);
    }
    return buttons;
}

// A spinner while the key is checked, and the dot that shows the result.
void ProviderEditor::addKeyCheckIndicator(QHBoxLayout* row, QWidget* parent)
{
    m_spinner = new QProgressBar(parent);
    m_spinner->setObjectName(QStringLiteral("checkSpinner"));
    // A 0..0 range makes the progress bar show a busy animation instead of a value.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(40, 8);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    // A filled circle whose colour and tooltip updateIndicator() sets from the key state.
    m_dot = new QLabel(QStringLiteral("\u25CF"), parent);
    m_dot->setObjectName(QStringLiteral("keyStateDot"));
    QFont small = m_dot->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_dot->setFont(small);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
}

void ProviderEditor::wireSignals()
{
    connect(m_saveButton, &QPushButton::clicked, this, &ProviderEditor::save);
    connect(m_deleteButton, &QPushButton::clicked, this, &ProviderEditor::deleteProvider);
    connect(m_closeButton, &QPushButton::clicked, this, &ProviderEditor::dismissRequested);
    // Marks the key as typed by the user; textEdited does not fire for setText(), so filling the
    // field in load() or from the keychain's late reply never sets the mark.
    connect(m_apiKey, &QLineEdit::textEdited, this, [this] { m_apiKey->setProperty("edited", true); });
}

void ProviderEditor::updateRows()
{
    const std::shared_ptr<AIProvider> current = provider();
    const bool isNew = m_mode.isNew();

    // The new-provider icon also serves when the edited provider is gone; a missing named image
    // leaves the header icon empty.
    const std::optional<QIcon> icon =
        namedImage(isNew || !current ? QStringLiteral("icon/quorvelin") : current->icon());
    m_headerIcon->setPixmap(icon ? icon->pixmap(headerIconSize, headerIconSize) : QPixmap());
    m_headerTitle->setText(isNew ? tr("New OpenAI compatible Provider") : current ? current->name() : QString());

    // In edit mode a provider that is gone hides the name, host and key rows.
    m_form->setRowVisible(0, isNew || (current && current->isNameEditable()));
    m_form->setRowVisible(1, isNew || (current && current->isHostEditable()));
    m_form->setRowVisible(2, isNew || (current && current->isAPIKeyRequired()));

    m_name->setPlaceholderText(isNew || !current ? QStringLiteral("OpenAI") : current->name());
    const std::optional<QUrl> defaultHost = current ? current->defaultHost() : std::nullopt;
    m_host->setPlaceholderText(defaultHost ? defaultHost->toString() : QStringLiteral("https://"));
    m_hostNote->setText(defaultHost ? tr("URL of the api backend. By default it is ") + defaultHost->toString()
                                    : QString());
    m_hostNote->setVisible(defaultHost.has_value());
    m_apiKey->setPlaceholderText(isNew ? tr("Just leave this field empty if not required.") : QString());
    if (m_apiKeyHint)
        m_apiKeyHint->setVisible(!isNew);

    const auto* custom = dynamic_cast<const CustomAIProvider*>(current.get());
    // Only a custom provider backed by a stored record can be deleted; no other provider shows the
    // button.
    m_deleteButton->setVisible(!isNew && custom && custom->stored());
}

void ProviderEditor::load()
{
    const std::shared_ptr<AIProvider> current = provider();
    // In new mode or once the provider is gone the fields stay empty.
    if (!current)
        return;
    m_name->setText(current->name());
    m_host->setText(current->host() ? current->host()->toString() : QString());
    QStringList shown;
    for (const QString& model : current->configuredModels())
        shown.append(modelDisplayName(model, m_root));
    // Joined with ", ", the separator that modelNames() splits back into names on save.
    m_models->setText(shown.join(QLatin1String(", ")));

    // The key already in memory goes in first; one still loading arrives through the callback
    // below.
    m_apiKey->setText(current->apiKey().value_or(QString()));
    // A key still on its way from the Secret Service fills the field when it comes, unless the
    // user typed one meanwhile.
    if (const std::optional<QString> account = current->keychainAccount()) {
        if (m_root.keychain().status(*account) != Keychain::Status::loaded) {
            m_root.keychain().readKey(*account, this, [this](std::optional<QString> key) {
                if (!m_apiKey->property("edited").toBool())
                    m_apiKey->setText(key.value_or(QString()));
            });
        }
    }
}

void ProviderEditor::save()
{
    // A second Save during a running save is ignored; the button is disabled then too.
    if (m_checking)
        return;
    // Clears the last result and key error first, so what the form shows afterwards belongs to
    // this save.
    setKeyState(std::nullopt);
    setKeyError(QString());
    setChecking(true);

    const std::shared_ptr<AIProvider> current = provider();
    // Edit mode without a provider means it was deleted while the form was open.
    if (!m_mode.isNew() && !current) {
        showError(tr("This provider no longer exists."));
        finishSave();
        return;
    }
    HostCheck host;
    // Only an editable host is validated; otherwise the default HostCheck passes an empty url that
    // continueSave() does not apply.
    if (m_mode.isNew() || current->isHostEditable()) {
        host = checkHost(m_host->text());
        if (!host.error.isEmpty()) {
            showError(host.error);
            finishSave();
            return;
        }
        const bool sendsKey = (m_mode.isNew() || current->isAPIKeyRequired()) && !m_apiKey->text().isEmpty();
        if (host.plainHttpToRemote && sendsKey) {
            ask(tr("Unencrypted Connection"),
                tr("%1 is reached over plain http, so the API key would travel unencrypted and could be read "
                   "on the way. Use an https address unless you trust every network in between.")
                    .arg(host.url->host()),
                tr("Save Anyway"), [this, host] { continueSave(host); });
            // Returns with m_checking still set: the answer either continues or ends the save.
            return;
        }
    }
    continueSave(host);
}

void ProviderEditor::continueSave(const HostCheck& host)
{
    const bool isNew = m_mode.isNew();
    std::shared_ptr<AIProvider> target;
    if (isNew) {
        // A new provider gets its store record only now, with the identifier fixed at
        // construction.
        CustomProvider* created = m_root.dataController().createCustomProvider();
        created->setIdentifier(m_newIdentifier);
        target = std::make_shared<CustomAIProvider>(m_root, created);
    } else {
        target = provider();
        if (!target) {
            showError(tr("This provider no longer exists."));
            finishSave();
            return;
        }
    }

    if (isNew || target->isHostEditable())
        target->setHost(host.url);
    // Models are always written, whatever the provider allows for name and host.
    target->setModels(modelNames(m_models->text()));
    if (isNew || target->isNameEditable())
        target->setName(m_name->text());
    // Decides whether storeKeyThenCheck() runs; a provider whose key row does not apply goes
    // straight to the check.
    const bool writesKey = isNew || target->isAPIKeyRequired();

    // Made durable before anything is reported: a store that refuses the change puts back what
    // the file holds (a new provider is gone again) and the form keeps what the user typed.
    if (dynamic_cast<CustomAIProvider*>(target.get())) {
        if (const std::optional<StoreError> failure = m_root.dataController().save()) {
            qCWarning(lcSettings) << "a provider could not be saved to the store";
            showError(tr("The provider could not be saved: %1").arg(failure->text));
            finishSave();
            return;
        }
    } else if (const std::optional<QString> failure = m_root.defaultsStore().userDefaults().lastWriteError()) {
        qCWarning(lcSettings) << "a provider's settings could not be written";
        showError(tr("The provider's settings could not be saved: %1").arg(*failure));
        finishSave();
        return;
    }
    // Reached only when neither the store nor the defaults reported an error.
    target->save();

    if (isNew) {
        // After the first successful save the editor edits the new provider, so a further Save
        // updates it instead of creating another.
        m_mode = Mode::edit(target->id());
        updateRows();
        Q_EMIT modeChanged();
    }

    if (!writesKey) {
        checkKey(target->id());
        return;
    }
    storeKeyThenCheck(target, isNew);
}

void ProviderEditor::storeKeyThenCheck(const std::shared_ptr<AIProvider>& target, bool isNew)
{
    // Captured now, since the key write may finish later and the check must find the provider by
    // id.
    const QString id = target->id();
    const QString key = m_apiKey->text();
    const std::optional<QString> account = target->keychainAccount();
    // Without a keychain account the key goes to the provider directly and is checked at once.
    if (!account) {
        target->setAPIKey(key);
        checkKey(id);
        return;
    }
    Keychain& keychain = m_root.keychain();
    // Only a loaded key with no write in flight can be compared. Example: a loaded key "k" and a
    // field holding "k" skip the write.
    const bool known = keychain.status(*account) == Keychain::Status::loaded && !keychain.isWriting(*account);
    if (known && keychain.key(*account) == std::optional(key)) {
        checkKey(id); // nothing to write
        return;
    }
    if (!isNew && !m_apiKey->property("edited").toBool() && !keychain.isKnown(*account)) {
        // The stored key has not arrived (or could not be read) and the user typed none: an
        // empty field must not overwrite it.
        checkKey(id);
        return;
    }
    // Connected before the write starts: without a Secret Service it fails inside setAPIKey.
    disconnect(m_keyWrite);
    m_keyWrite = connect(&keychain, &Keychain::writeFinished, this,
                         [this, account = *account, id](const QString& written, bool succeeded, const QString& reason) {
                             // writeFinished reports the writes of every account; only this
                             // account's result ends the wait.
                             if (written != account)
                                 return;
                             // Disconnected at the first matching result, so a later write of the
                             // same account does not run the check again.
                             disconnect(m_keyWrite);
                             if (!succeeded) {
                                 setKeyError(tr("The API key was not saved: %1").arg(reason));
                                 finishSave();
                                 return;
                             }
                             checkKey(id);
                         });
    // Starts the write; its outcome comes back through the connection above.
    target->setAPIKey(key);
}

void ProviderEditor::checkKey(const QString& providerId)
{
    const std::shared_ptr<AIProvider> target = findProvider(m_root, providerId);
    // Replaces any earlier checker; a null interface means this provider cannot be checked.
    m_check = target ? target->makeInterface() : nullptr;
    if (!m_check) {
        // No host, or a key is needed and none is kept: nothing to check.
        setKeyState(std::nullopt);
        finishSave();
        return;
    }
    // The QPointer lets the reply do nothing if the editor is destroyed before it arrives.
    const QPointer<ProviderEditor> self(this);
    m_check->checkAPIStatus(this, [self](const AIStatusCheck& result) {
        if (!self)
            return;
        // The backend is inside its own call: let it go afterwards.
        self->m_check.release()->deleteLater();
        self->setChecking(false);
        if (result.error) {
            self->setKeyState(KeyState::unknown);
            self->showError(result.error->description());
        } else {
            // An error gives unknown with an alert; otherwise a provider that answered is valid
            // and one that did not is notValid.
            self->setKeyState(result.answered ? KeyState::valid : KeyState::notValid);
        }
        Q_EMIT self->saveFinished();
    });
}

void ProviderEditor::finishSave()
{
    // The shared end of the save paths that finish without a key check's reply.
    setChecking(false);
    Q_EMIT saveFinished();
}

void ProviderEditor::deleteProvider()
{
    // Refused while a save runs, as the disabled button is.
    if (m_checking)
        return;
    const std::shared_ptr<AIProvider> current = provider();
    const auto* custom = dynamic_cast<const CustomAIProvider*>(current.get());
    // Only a stored custom provider is removed; anything else returns silently.
    if (!custom || !custom->stored())
        return;
    m_root.dataController().remove(custom->stored());
    // Its key leaves the keyring with it: the central state lets go of the keys of every custom
    // provider that is no longer stored.
    if (const std::optional<StoreError> failure = m_root.dataController().save()) {
        qCWarning(lcSettings) << "a provider could not be deleted from the store";
        showError(tr("The provider could not be deleted: %1").arg(failure->text));
        // On failure the sheet stays open with the error.
        return;
    }
    // The sheet is asked to close only once the removal is durable.
    Q_EMIT dismissRequested();
}

void ProviderEditor::setChecking(bool checking)
{
    // Returns on no change, so checkingChanged fires only on real transitions.
    if (m_checking == checking)
        return;
    m_checking = checking;
    m_saveButton->setEnabled(!checking);
    m_deleteButton->setEnabled(!checking);
    updateIndicator();
    Q_EMIT checkingChanged(checking);
}

void ProviderEditor::setKeyState(std::optional<KeyState> state)
{
    // Returns on no change, so keyStateChanged fires only on real transitions.
    if (m_keyState == state)
        return;
    m_keyState = state;
    updateIndicator();
    Q_EMIT keyStateChanged();
}

void ProviderEditor::setKeyError(const QString& text)
{
    m_keyErrorLabel->setText(text);
    m_keyErrorLabel->setVisible(!text.isEmpty());
}

void ProviderEditor::updateIndicator()
{
    m_spinner->setVisible(m_checking);
    // The spinner shows during a check and the dot after it, and only when a state is known.
    m_dot->setVisible(!m_checking && m_keyState.has_value());
    if (m_keyState) {
        QPalette palette = m_dot->palette();
        // Only valid is drawn in validColor; notValid and unknown share invalidColor and differ
        // only by tooltip.
        palette.setColor(QPalette::WindowText, *m_keyState == KeyState::valid ? validColor : invalidColor);
        m_dot->setPalette(palette);
        m_dot->setToolTip(*m_keyState == KeyState::valid      ? tr("The provider answered.")
                          : *m_keyState == KeyState::notValid ? tr("The provider gave no answer.")
                                                              : tr("The check failed."));
    }
}

void ProviderEditor::showError(const QString& text)
{
    // Closing an open http question here runs its Cancel path, which ends the save.
    if (m_message)
        m_message->close();
    // Mirrors the alert's text for error(); the handler below resets it when this alert closes.
    m_error = text;
    auto* alert = new QMessageBox(QMessageBox::Warning, tr("Error"), text, QMessageBox::NoButton, this);
    alert->setTextFormat(Qt::PlainText);
    alert->addButton(tr("Dismiss"), QMessageBox::RejectRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    connect(alert, &QMessageBox::finished, this, [this, alert] {
        // Resets only while this alert is still the form's current message, so an alert replaced
        // by a later one never clears the later one's error.
        if (m_message == alert) {
            m_error.reset();
            Q_EMIT errorChanged();
        }
    });
    // Set before errorChanged, so listeners reading openMessage() see the new alert.
    m_message = alert;
    Q_EMIT errorChanged();
    // open() shows the alert window-modal and returns at once; the save chain does not wait for
    // the user.
    alert->open();
}

void ProviderEditor::ask(const QString& title, const QString& text, const QString& confirm,
                         std::function<void()> confirmed)
{
    if (m_message)
        m_message->close();
    auto* question = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::NoButton, this);
    question->setTextFormat(Qt::PlainText);
    QPushButton* yes = question->addButton(confirm, QMessageBox::AcceptRole);
    question->addButton(tr("Cancel"), QMessageBox::RejectRole);
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setWindowModality(Qt::WindowModal);
    // Any close other than the confirm button, including close() from a newer message, ends the
    // save.
    connect(question, &QMessageBox::finished, this, [this, question, yes, confirmed = std::move(confirmed)] {
        if (question->clickedButton() == yes)
            confirmed();
        else
            finishSave();
    });
    m_message = question;
    question->open();
}
