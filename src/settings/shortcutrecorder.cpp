/*
 * Records one global key combination for a shortcut name, using a read-only line edit whose key,
 * mouse and focus events all pass through eventFilter. While recording, handleKeyPress turns a
 * press into a QKeySequence and refuses it if it has no Ctrl, Alt or Super (function keys
 * excepted) or if another name already uses it; otherwise it stores it through RecordedShortcuts
 * before setRecording ends the recording. refresh rebuilds the field text, placeholder, clear
 * button and notice from the store, and runs after every state change and on the store's signals
 * for this name. The message line shows the error when there is one, else the notice.
 */
#include "settings/shortcutrecorder.h"

#include "platform/globalshortcuts.h"
#include "platform/portalglobalshortcuts.h"
#include "settings/settingslog.h"
#include "store/namedactions.h"
#include "store/recordedshortcuts.h"
#include "themes/displaytext.h"
#include "themes/symbols.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <utility>

namespace {

// Only these four count; any other modifier flag (keypad, group switch) is dropped before a
// combination is built or checked.
constexpr Qt::KeyboardModifiers recordedModifiers =
    Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier;

// Held while the others are pressed; a key the layout cannot name is passed over the same way.
bool isModifierKey(int key)
{
    // A key with no name is treated like a modifier: it only updates the held text and is never
    // stored.
    return key == Qt::Key_unknown || GlobalShortcuts::isModifierKey(key);
}

// The pressed or released key's own flag is added on press and removed on release, so the held
// text matches what is held afterwards whether or not the event's modifiers already include that
// key.
Qt::KeyboardModifiers modifierOfKey(int key)
{
    switch (key) {
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Alt:
        return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return Qt::MetaModifier;
    default:
        return Qt::NoModifier;
    }
}

// "Ctrl + Shift + " while those are held.
QString modifierText(Qt::KeyboardModifiers modifiers)
{
    // Masked here as well, so callers may pass raw event modifiers.
    modifiers &= recordedModifiers;
    if (modifiers == Qt::NoModifier)
        return {};
    return keyText(QKeyCombination(modifiers, Qt::Key_unknown)) + QStringLiteral(" + ");
}

// The desktop's description of a name's keys ("Ctrl+Alt+Q", "Meta+K, Ctrl+F5") as combinations;
// none where a part is not a key Qt reads.
std::optional<QList<QKeyCombination>> desktopCombinations(const QString& text)
{
    // Empty text gives an empty list, not none, because empty parts are skipped; the caller treats
    // an empty desktop key separately.
    QList<QKeyCombination> combinations;
    for (const QString& part : text.split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
        const QKeySequence sequence = QKeySequence::fromString(part.trimmed(), QKeySequence::PortableText);
        // A part that does not parse gives an empty sequence, so one bad part, as in "Ctrl+Alt+Q,
        // Foo", makes the whole text unreadable.
        if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown)
            return std::nullopt;
        combinations.append(sequence[0]);
    }
    return combinations;
}

// What the user knows a shortcut name by.
QString shortcutLabel(const QString& name)
{
    // Names without a labelled named action, such as a command's identifier, fall back to the
    // generic wording.
    if (const NamedAction* action = namedAction(name); action && action->label)
        return action->labelText();
    return ShortcutRecorder::tr("a command");
}

} // namespace

ShortcutRecorder::ShortcutRecorder(RecordedShortcuts& shortcuts, const QString& name, QWidget* parent)
    : QWidget(parent), m_shortcuts(shortcuts), m_name(name)
{
    auto* layout = new QVBoxLayout(this);
    // No margins, so the field lines up with the other controls of a form row; the error label
    // sits right under it.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("shortcutField"));
    // Read-only so that pressed keys never edit the text; only refresh writes it.
    m_field->setReadOnly(true);
    m_field->setAlignment(Qt::AlignCenter);
    m_field->setFocusPolicy(Qt::StrongFocus);
    m_field->setContextMenuPolicy(Qt::NoContextMenu);
    m_field->setMinimumWidth(150);
    // Every event the recorder reacts to arrives through this filter.
    m_field->installEventFilter(this);
    m_field->setAccessibleName(tr("%1 shortcut").arg(shortcutLabel(m_name)));
    layout->addWidget(m_field);

    m_clearAction = new QAction(symbolIcon(QStringLiteral("xmark.circle.fill")), tr("Remove Shortcut"), this);
    m_clearAction->setObjectName(QStringLiteral("clearShortcut"));
    m_clearAction->setToolTip(tr("Remove Shortcut"));
    connect(m_clearAction, &QAction::triggered, this, &ShortcutRecorder::clear);
    // Its visibility is set by refresh, which hides it while recording or when nothing is stored.
    m_field->addAction(m_clearAction, QLineEdit::TrailingPosition);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("shortcutError"));
    m_errorLabel->setWordWrap(true);
    // Plain text, so a reason that contains markup is shown as written.
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setForegroundRole(QPalette::BrightText);
    // Keeps long messages wrapping into the field's column instead of widening the row.
    m_errorLabel->setMaximumWidth(260);
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);

    // Focusing the recorder focuses the field, so startRecording's focus request and outside focus
    // calls land in the same place.
    setFocusProxy(m_field);
    // The store announces changes for every name; each recorder reacts only to its own.
    connect(&m_shortcuts, &RecordedShortcuts::shortcutChanged, this, [this](const QString& changed) {
        if (changed == m_name)
            refresh();
    });
    connect(&m_shortcuts, &RecordedShortcuts::desktopKeyChanged, this, [this](const QString& changed) {
        if (changed == m_name)
            refresh();
    });
    connect(&m_shortcuts, &RecordedShortcuts::registrationFailed, this,
            [this](const QString& refused, const QString& reason) {
                if (refused == m_name)
                    showRegistrationError(reason);
            });
    // Fills the field with whatever is stored before the widget is first shown.
    refresh();
}

ShortcutRecorder::~ShortcutRecorder()
{
    // Reported directly rather than through setRecording, which would also refresh the widgets and
    // emit during destruction.
    if (m_recording)
        m_shortcuts.reportRecording(false);
}

void ShortcutRecorder::setActionName(const QString& action)
{
    m_field->setAccessibleName(tr("%1 shortcut").arg(action));
}

std::optional<QKeySequence> ShortcutRecorder::shortcut() const
{
    return m_shortcuts.shortcut(m_name);
}

QString ShortcutRecorder::displayText() const
{
    return m_field->text();
}

void ShortcutRecorder::startRecording()
{
    // A second start while recording keeps the held modifiers and does not report the recording
    // again.
    if (m_recording)
        return;
    // Only the error is cleared; the notice is recomputed by the refresh inside setRecording.
    setErrorText(QString());
    m_heldModifiers.clear();
    setRecording(true);
    m_field->setFocus(Qt::OtherFocusReason);
}

void ShortcutRecorder::cancelRecording()
{
    // The stored combination stays as it was.
    setRecording(false);
}

void ShortcutRecorder::clear()
{
    // Stored before the recording ends: its end registers the shortcuts again, and the removed
    // combination must not be grabbed once more on the way.
    store(std::nullopt);
    setRecording(false);
}

void ShortcutRecorder::showRegistrationError(const QString& reason)
{
    setErrorText(reason);
}

void ShortcutRecorder::setRecording(bool recording)
{
    // This guard means that cancels arriving from both focus-out and window deactivation report
    // the end only once.
    if (m_recording == recording)
        return;
    m_recording = recording;
    m_heldModifiers.clear();
    refresh();
    // Reported after refresh, so the field already shows the recording state when the store
    // reacts.
    m_shortcuts.reportRecording(recording);
    Q_EMIT recordingChanged(recording);
}

void ShortcutRecorder::setErrorText(const QString& text)
{
    m_error = text;
    showMessage();
}

void ShortcutRecorder::setNotice(const QString& text)
{
    m_notice = text;
    showMessage();
}

void ShortcutRecorder::showMessage()
{
    // The error wins over the notice; e.g. a duplicate combination hides the desktop-key notice
    // until the error is cleared.
    const QString text = m_error.isEmpty() ? m_notice : m_error;
    // refresh calls setNotice every time, so an unchanged message must not resize the label or
    // emit again.
    if (m_errorText == text)
        return;
    m_errorText = text;
    m_errorLabel->setText(text);
    // A label that wraps asks the form for the height of its plain size hint, which is too little
    // for a few lines in the field's column (the window would cut them off): it asks for what the
    // text takes at the narrowest the field gets.
    m_errorLabel->setMinimumHeight(text.isEmpty() ? 0 : m_errorLabel->heightForWidth(m_field->minimumWidth()));
    m_errorLabel->setVisible(!text.isEmpty());
    m_field->setToolTip(text);
    Q_EMIT errorTextChanged();
}

void ShortcutRecorder::store(const std::optional<QKeySequence>& shortcut)
{
    // Cleared first: registering the new combination may report a failure synchronously.
    setErrorText(QString());
    // A false result means the settings file could not be written; then shortcutRecorded is not
    // emitted.
    if (!m_shortcuts.setShortcut(m_name, shortcut)) {
        qCWarning(lcSettings) << "a recorded shortcut could not be written to the settings file";
        setErrorText(tr("The shortcut could not be saved: the settings file cannot be written."));
    } else {
        Q_EMIT shortcutRecorded(shortcut);
    }
    // Refreshes even after a failure, so the field shows what the store actually holds.
    refresh();
}

std::optional<QString> ShortcutRecorder::nameUsing(const QKeySequence& sequence) const
{
    for (const QString& other : m_shortcuts.names()) {
        // The recorder's own name is skipped, so recording its current combination again is
        // accepted.
        if (other != m_name && m_shortcuts.shortcut(other) == sequence)
            return other;
    }
    return std::nullopt;
}

void ShortcutRecorder::handleKeyPress(const QKeyEvent& event)
{
    const int key = event.key();
    const Qt::KeyboardModifiers modifiers = event.modifiers() & recordedModifiers;
    // A modifier alone never ends the recording; it only updates the "Ctrl + …" text.
    if (isModifierKey(key)) {
        m_heldModifiers = modifierText(modifiers | modifierOfKey(key));
        refresh();
        return;
    }
    // Escape, Backspace and Delete act only unmodified; Ctrl+Backspace, for example, is recorded
    // like any other key.
    if (modifiers == Qt::NoModifier) {
        if (key == Qt::Key_Escape) {
            cancelRecording();
            return;
        }
        if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
            clear();
            return;
        }
    }
    // F1 to F35 may be recorded bare or with Shift, e.g. F5 or Shift+F5.
    const bool functionKey = key >= Qt::Key_F1 && key <= Qt::Key_F35;
    // E.g. Shift+A is refused here, while Ctrl+A and Alt+Shift+A go on.
    if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && !functionKey) {
        // A plain or shifted key would type into every other program instead of reaching them.
        setErrorText(tr("Use Ctrl, Alt or Super together with the key."));
        return;
    }
    const QKeySequence sequence(QKeyCombination(modifiers, Qt::Key(key)));
    // A taken combination leaves the recording running, so the user can press another one at once.
    if (const std::optional<QString> other = nameUsing(sequence)) {
        setErrorText(tr("%1 is already the shortcut of %2.").arg(keyText(sequence), shortcutLabel(*other)));
        return;
    }
    // Stored before the recording ends, so that its end grabs the new combination and never the
    // old one again (which another program may have taken meanwhile).
    store(sequence);
    setRecording(false);
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event)
{
    // Only the field is watched; other objects get the default handling.
    if (watched != m_field)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    // Accepting the override makes Qt deliver the key to the field as a normal press instead of
    // firing a window shortcut.
    case QEvent::ShortcutOverride:
        // While recording every key is ours: no window shortcut may fire instead.
        if (m_recording) {
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Plain means none of the four recorded modifiers is held.
        const bool plain = (key->modifiers() & recordedModifiers) == Qt::NoModifier;
        if (!m_recording) {
            // Outside a recording, other keys are left to the field and to focus navigation.
            if (plain && (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
                startRecording();
                return true;
            }
            return false;
        }
        // Plain Tab and any Backtab (Shift+Tab arrives as Backtab) still move the focus; Ctrl+Tab
        // falls through and is recorded.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            if (plain || key->key() == Qt::Key_Backtab)
                return false; // moves the focus on, which ends the recording
        }
        // Repeats of a held key are swallowed without handling, so holding a key cannot retrigger
        // a store or an error.
        if (!key->isAutoRepeat())
            handleKeyPress(*key);
        return true;
    }
    case QEvent::KeyRelease: {
        if (!m_recording)
            break;
        auto* key = static_cast<QKeyEvent*>(event);
        // E.g. holding Ctrl and Shift and releasing Shift leaves "Ctrl + " shown.
        if (isModifierKey(key->key())) {
            m_heldModifiers = modifierText((key->modifiers() & recordedModifiers) & ~modifierOfKey(key->key()));
            refresh();
        }
        // Releases are consumed while recording, whether or not they change the held text.
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (!m_recording)
            startRecording();
        // Returns false so the line edit still gets the click.
        return false;
    case QEvent::FocusOut:
        // Break rather than return, so the field's own focus handling still runs.
        cancelRecording();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ShortcutRecorder::changeEvent(QEvent* event)
{
    // A window losing activation ends any recording in it.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        cancelRecording();
    QWidget::changeEvent(event);
}

void ShortcutRecorder::refresh()
{
    const std::optional<QKeySequence> stored = shortcut();
    // The desktop's key is consulted only while a combination is stored; with none, the plain
    // branch shows an empty field.
    const std::optional<QString> desktopKey = stored ? m_shortcuts.desktopKey(m_name) : std::nullopt;
    QString notice;
    if (m_recording) {
        // E.g. "Ctrl + Shift + …" while those are held; with nothing held the empty text lets the
        // placeholder show.
        m_field->setText(m_heldModifiers.isEmpty() ? QString() : m_heldModifiers + QStringLiteral("…"));
        m_field->setPlaceholderText(tr("Press Shortcut"));
    } else if (desktopKey) {
        // The desktop chose the key: the field shows the one that works, never a recorded one
        // that does nothing.
        const std::optional<QList<QKeyCombination>> combinations = desktopCombinations(*desktopKey);
        // Text that cannot be read as keys is shown as the desktop gave it.
        QString shown = *desktopKey;
        if (combinations) {
            QStringList texts;
            for (const QKeyCombination combination : *combinations)
                texts.append(keyText(combination));
            shown = texts.join(QStringLiteral(", "));
        }
        m_field->setText(shown);
        m_field->setPlaceholderText(tr("Record Shortcut"));
        const QString place = PortalGlobalShortcuts::keySettingsPlace();
        // An empty desktop key means the desktop gave no key, which is a different notice from a
        // key that differs.
        if (desktopKey->isEmpty())
            notice = tr("The desktop has given this shortcut no key. Assign one in %1.").arg(place);
        else if (!combinations || !combinations->contains((*stored)[0]))
            notice = tr("The desktop keeps %1 for this shortcut. Change it in %2.").arg(shown, place);
    } else {
        m_field->setText(stored ? keyText(*stored) : QString());
        m_field->setPlaceholderText(tr("Record Shortcut"));
    }
    m_clearAction->setVisible(!m_recording && stored.has_value());
    // Set on every refresh, so a notice from an earlier state is cleared whenever none applies.
    setNotice(notice);
}
