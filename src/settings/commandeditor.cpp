#include "settings/commandeditor.h"

#include "app/modelreferences.h"
#include "app/rootviewmodel.h"
#include "settings/editorsupport.h"
#include "settings/prompteditor.h"
#include "settings/settingslog.h"
#include "settings/shortcutrecorder.h"
#include "settings/symbolpicker.h"
#include "store/recordedshortcuts.h"
#include "store/seeddata.h"
#include "themes/symbols.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The slider moves in steps of 0.05 between 0 and 1.
constexpr int creativitySteps = 20;

// The creativity slider counts steps; what it stands for, and what a screen reader is to read, is
// the creativity itself (0.7, not step 14).
class CreativitySlider final : public QSlider
{
public:
    explicit CreativitySlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}
};

class CreativityAccessible final : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit CreativityAccessible(QSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return QString::number(currentValue().toDouble(), 'f', 2);
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return double(slider()->value()) / creativitySteps; }
    void setCurrentValue(const QVariant& value) override
    {
        slider()->setValue(int(std::lround(value.toDouble() * creativitySteps)));
    }
    QVariant maximumValue() const override { return double(slider()->maximum()) / creativitySteps; }
    QVariant minimumValue() const override { return double(slider()->minimum()) / creativitySteps; }
    QVariant minimumStepSize() const override { return 1.0 / creativitySteps; }

private:
    [[nodiscard]] QSlider* slider() const { return static_cast<QSlider*>(widget()); }
};

QAccessibleInterface* creativityFactory(const QString& key, QObject* object)
{
    if (key == QLatin1String("QSlider")) {
        if (auto* slider = dynamic_cast<CreativitySlider*>(object))
            return new CreativityAccessible(slider);
    }
    return nullptr;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

CommandEditor::CommandEditor(RootViewModel& root, RecordedShortcuts& shortcuts, Mode mode, QWidget* parent)
    : CommandEditor(root, shortcuts, std::move(mode), SymbolTable::shared(), parent)
{}

CommandEditor::CommandEditor(RootViewModel& root, RecordedShortcuts& shortcuts, Mode mode, const SymbolTable& symbols,
                             QWidget* parent)
    : QDialog(parent), m_root(root), m_shortcuts(shortcuts), m_mode(std::move(mode)),
      m_newIdentifier(QUuid::createUuid()), m_creativity(Command::defaultCreativity),
      m_icon(new SymbolField(symbols, this)), m_title(new QLineEdit(this)), m_prompt(new PromptEditor(this)),
      m_modelPicker(new QComboBox(this)), m_automatic(new QCheckBox(tr("Automatic"), this)),
      m_creativitySlider(new CreativitySlider(this)), m_creativityLabel(new QLabel(this)),
      m_pasteInline(new QCheckBox(tr("Paste inline if possible"), this)), m_error(makeEditorErrorLabel(this))
{
    static const bool creativityExposed = [] {
        QAccessible::installFactory(creativityFactory);
        return true;
    }();
    Q_UNUSED(creativityExposed)
    setWindowTitle(m_mode.isNew() ? tr("New Command") : tr("Edit Command"));
    setFixedWidth(500);
    setMinimumHeight(400);
    m_title->setPlaceholderText(tr("Title"));

    QFormLayout* form = buildForm();
    QLayout* buttons = buildButtons();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form, 1);
    layout->addWidget(m_error);
    layout->addLayout(buttons);
    wireSignals();
    paintSecondary();

    // The fields are loaded once, when the editor is made: a window that shows again (after
    // the symbol picker closed, say) keeps what was typed.
    reload();
    m_title->setFocus();
}

QFormLayout* CommandEditor::buildForm()
{
    QWidget* commandField = buildCommandField();
    QLayout* modelRow = buildModelRow();
    setUpCreativity();
    QLayout* shortcutRow = buildShortcutRow();

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(tr("Icon"), m_icon);
    form->addRow(tr("Title"), m_title);
    form->addRow(tr("Command"), commandField);
    form->addRow(divider(this));
    form->addRow(tr("Model"), modelRow);
    form->addRow(m_creativityLabel, m_creativitySlider);
    form->addRow(divider(this));
    form->addRow(tr("Shortcut"), shortcutRow);
    // The model row is a layout; its label belongs to the combo box, so that the box is known by
    // it (on Linux a combo box's own name is its value).
    if (auto* modelLabel = qobject_cast<QLabel*>(form->labelForField(modelRow)))
        modelLabel->setBuddy(m_modelPicker);
    // The recorder was made after the check box to its right: Tab takes them as they stand.
    if (m_recorder) {
        if (auto* field = m_recorder->findChild<QWidget*>(QStringLiteral("shortcutField")))
            QWidget::setTabOrder(field, m_pasteInline);
    }
    return form;
}

// The prompt over a hint that tells the placeholder.
QWidget* CommandEditor::buildCommandField()
{
    auto* hint = new QLabel(this);
    hint->setTextFormat(Qt::MarkdownText);
    hint->setText(tr("Use **%1** as placeholder for the input/context text.").arg(selectionPlaceholder()));
    // Read as it shows, without the markup's stars.
    hint->setAccessibleName(tr("Use %1 as placeholder for the input/context text.").arg(selectionPlaceholder()));
    QFont italic = hint->font();
    italic.setItalic(true);
    hint->setFont(italic);
    hint->setForegroundRole(QPalette::PlaceholderText);
    hint->setWordWrap(true);
    auto* commandField = new QWidget(this);
    auto* commandLayout = new QVBoxLayout(commandField);
    commandLayout->setContentsMargins(0, 0, 0, 0);
    // The row's label belongs to the box of prompt and hint; the text field is named for itself.
    m_prompt->textEdit()->setAccessibleName(tr("Command"));
    commandLayout->addWidget(m_prompt, 1);
    commandLayout->addWidget(hint);
    return commandField;
}

QLayout* CommandEditor::buildModelRow()
{
    m_modelPicker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_modelPicker->setMinimumContentsLength(12);
    m_modelPicker->setAccessibleName(tr("Model"));
    auto* modelRow = new QHBoxLayout;
    modelRow->addWidget(m_modelPicker, 1);
    modelRow->addWidget(m_automatic);
    return modelRow;
}

void CommandEditor::setUpCreativity()
{
    m_creativitySlider->setRange(0, creativitySteps);
    m_creativitySlider->setSingleStep(1);
    m_creativitySlider->setPageStep(2);
    m_creativitySlider->setAccessibleName(tr("Creativity"));
    m_creativityLabel->setAlignment(Qt::AlignCenter);
}

// The recorder, or why there is none, beside the inline-paste toggle.
QLayout* CommandEditor::buildShortcutRow()
{
    auto* shortcutRow = new QHBoxLayout;
    if (!identifier().isEmpty()) {
        m_recorder = new ShortcutRecorder(m_shortcuts, identifier(), this);
        shortcutRow->addWidget(m_recorder, 1);
    } else {
        auto* none = new QLabel(tr("This command has no identifier to record a shortcut under."), this);
        none->setForegroundRole(QPalette::PlaceholderText);
        none->setWordWrap(true);
        shortcutRow->addWidget(none, 1);
    }
    shortcutRow->addWidget(m_pasteInline);
    return shortcutRow;
}

QLayout* CommandEditor::buildButtons()
{
    const EditorButtons buttons = makeEditorButtons(this);
    m_cancel = buttons.cancel;
    m_save = buttons.save;
    return buttons.row;
}

void CommandEditor::wireSignals()
{
    connect(m_icon, &SymbolField::symbolNameChanged, this, &CommandEditor::updateSaveButton);
    connect(m_title, &QLineEdit::textChanged, this, &CommandEditor::updateSaveButton);
    connect(m_prompt, &PromptEditor::textChanged, this, &CommandEditor::updateSaveButton);
    connect(m_automatic, &QCheckBox::toggled, this, &CommandEditor::automaticChanged);
    connect(m_modelPicker, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && !m_automatic->isChecked())
            m_model = m_modelPicker->itemData(index).toString();
    });
    connect(m_creativitySlider, &QSlider::valueChanged, this, [this](int value) {
        if (m_loading)
            return;
        m_creativity = double(value) / creativitySteps;
        showCreativity();
    });
    connect(m_save, &QPushButton::clicked, this, &CommandEditor::save);

    // The picker lists the models as they are now: follow every change of the lists behind it.
    for (auto changed : {&RootViewModel::allModelsChanged, &RootViewModel::hiddenModelsChanged,
                         &RootViewModel::aiProvidersChanged, &RootViewModel::selectedModelChanged})
        connect(&m_root, changed, this, &CommandEditor::fillModelPicker);
}

QString CommandEditor::identifier() const
{
    if (m_mode.isNew())
        return uuidText(m_newIdentifier);
    if (const Command* command = m_mode.object())
        return uuidText(command->identifier()).value_or(QString());
    return {};
}

void CommandEditor::reload()
{
    m_loading = true;
    if (m_mode.isNew()) {
        m_icon->randomize();
        // A new command left on "Automatic" stores no model and follows the default at run time.
        m_model.reset();
        m_automatic->setChecked(true);
    } else if (const Command* command = m_mode.object()) {
        m_icon->setSymbolName(command->icon().value_or(QString()));
        m_title->setText(command->title().value_or(QString()));
        if (const std::optional<QString> prompt = command->command())
            m_prompt->setText(*prompt);
        m_model = command->model();
        m_creativity = command->creativity();
        m_automatic->setChecked(!m_model || m_model->isEmpty());
        m_pasteInline->setChecked(command->pasteInline());
    }
    m_creativitySlider->setValue(int(std::lround(m_creativity * creativitySteps)));
    m_loading = false;
    showCreativity();
    fillModelPicker();
    m_error->hide();
    updateSaveButton();
}

void CommandEditor::automaticChanged(bool automatic)
{
    if (m_loading)
        return;
    if (automatic) {
        m_model.reset();
    } else {
        // Back to a model of its own: the command's stored one, else the default model while it
        // is one the user can pick, else the first model that can be picked.
        const Command* command = m_mode.object();
        const std::optional<QString> stored = command ? command->model() : std::nullopt;
        const QStringList visible = m_root.visibleModels();
        if (!m_mode.isNew() && stored && !stored->isEmpty())
            m_model = stored;
        else if (visible.contains(m_root.selectedModel()))
            m_model = m_root.selectedModel();
        else if (!visible.isEmpty())
            m_model = visible.first();
        else
            m_model.reset();
    }
    fillModelPicker();
}

void CommandEditor::fillModelPicker()
{
    const QSignalBlocker blocker(m_modelPicker);
    m_modelPicker->clear();
    for (const QString& reference : m_root.visibleModels())
        m_modelPicker->addItem(modelLabel(reference, m_root), reference);
    const bool automatic = m_automatic->isChecked();
    const QString shown = automatic ? m_root.selectedModel() : m_model.value_or(QString());
    // A model no entry stands for marks none.
    m_modelPicker->setCurrentIndex(m_modelPicker->findData(shown));
    m_modelPicker->setEnabled(!automatic);
}

void CommandEditor::showCreativity()
{
    m_creativityLabel->setText(tr("Creativity") + QStringLiteral("\n(") + QString::number(m_creativity, 'f', 1) +
                               QLatin1Char(')'));
}

bool CommandEditor::canSave() const
{
    return !isBlank(m_icon->symbolName()) && !isBlank(m_title->text()) && !isBlank(m_prompt->text());
}

void CommandEditor::updateSaveButton()
{
    m_save->setEnabled(canSave());
}

bool CommandEditor::save()
{
    if (!canSave())
        return false;
    DataController& store = m_root.dataController();
    Command* command = m_mode.isNew() ? m_created.data() : m_mode.object();
    if (m_mode.isNew() && !command) {
        command = store.createCommand();
        // The name its shortcut was recorded under.
        command->setIdentifier(m_newIdentifier);
        command->setShow(true);
    } else if (!command) {
        showEditorError(m_error, tr("This command is no longer stored."), StoreError{});
        return false;
    }
    command->setUserOrder(0);
    // Stored as typed: the trimming above only decides whether there is anything to store.
    command->setIcon(m_icon->symbolName());
    command->setTitle(m_title->text());
    command->setCommand(m_prompt->text());
    command->setModel(m_model);
    command->setCreativity(m_creativity);
    command->setPasteInline(m_pasteInline->isChecked());
    if (const std::optional<StoreError> error = store.save()) {
        // A new command is dropped again by the store; the next "Save" makes it anew.
        qCWarning(lcSettings) << "a command could not be saved";
        showEditorError(m_error, tr("The command could not be saved:"), *error);
        return false;
    }
    if (m_mode.isNew())
        m_created = command;
    m_error->hide();
    Q_EMIT saved(command);
    accept();
    return true;
}

void CommandEditor::done(int result)
{
    forgetUnsavedShortcut();
    QDialog::done(result);
}

CommandEditor::~CommandEditor()
{
    // Also when the editor goes without being closed (its parent window went first).
    forgetUnsavedShortcut();
}

void CommandEditor::forgetUnsavedShortcut()
{
    // A shortcut recorded for a command that was never stored would stay under a name no
    // command has.
    if (m_mode.isNew() && !m_created && m_shortcuts.shortcut(identifier()))
        m_shortcuts.setShortcut(identifier(), std::nullopt);
}

void CommandEditor::paintSecondary()
{
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    for (QWidget* widget : {static_cast<QWidget*>(m_automatic), static_cast<QWidget*>(m_pasteInline)}) {
        QPalette p = widget->palette();
        p.setColor(QPalette::WindowText, secondary);
        widget->setPalette(p);
    }
}

void CommandEditor::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        paintSecondary();
    QDialog::changeEvent(event);
}

void CommandEditor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    focus();
}
