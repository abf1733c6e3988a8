/*
 * Defines the objects that stand for rows of the store, and the interface that runnable commands
 * share. Each stored kind keeps its attributes as plain fields, mostly optional. Every setter goes
 * through assign, which ignores a value equal to the current one and otherwise stores it, marks
 * the object dirty and emits changed. That one signal is the NOTIFY of every property, so a
 * binding on any attribute re-reads after any edit. The dirty flag, row id and deletion flag are
 * private to StoredObject, and only DataController, as a friend, can read or reset them when it
 * saves.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

// A forward declaration is enough here, because these classes only name the controller as a
// pointer and a friend.
class DataController;

// Anything that can run as a command: a stored Command or a typed QuickCommand.
class CommandProtocol
{
public:
    // Virtual so that deleting a concrete command through a CommandProtocol pointer runs the
    // derived destructor.
    virtual ~CommandProtocol() = default;
    [[nodiscard]] virtual std::optional<QString> command() const = 0;
    [[nodiscard]] virtual std::optional<QString> model() const = 0;
    [[nodiscard]] virtual double creativity() const = 0;
    [[nodiscard]] virtual std::optional<QString> icon() const = 0;
    [[nodiscard]] virtual std::optional<QString> title() const = 0;
    // Only the command text and the title can be changed through the interface; the model,
    // creativity and icon are read-only here.
    virtual void setCommand(const std::optional<QString>& command) = 0;
    virtual void setTitle(const std::optional<QString>& title) = 0;

    // The command names no model of its own (none, or an empty one): the default model runs it.
    [[nodiscard]] bool usesDefaultModel() const
    {
        // For example, a model() of nullopt gives true, an empty string gives true, and any
        // non-empty name gives false.
        const std::optional<QString> own = model();
        return !own || own->isEmpty();
    }

protected:
    // Protected so the interface is only constructed or copied as part of a derived class, never
    // as a bare CommandProtocol.
    CommandProtocol() = default;
    CommandProtocol(const CommandProtocol&) = default;
    CommandProtocol& operator=(const CommandProtocol&) = default;
};

// Standard text form of a UUID as stored and shown everywhere: upper case, no braces.
QString uuidText(const QUuid& uuid);
std::optional<QString> uuidText(const std::optional<QUuid>& uuid);

// One row of the store. Objects live in their DataController, which owns them; changes made
// through the setters are written by the controller's next save. Hold them through QPointer:
// a deleted row's object goes away after the save that removes it.
class StoredObject : public QObject
{
    Q_OBJECT
public:
    [[nodiscard]] qint64 rowId() const { return m_rowId; }
    // An object whose row id is still 0 counts as changed even if no setter was called. A freshly
    // created command with no edits is therefore still written by the next save.
    [[nodiscard]] bool hasChanges() const { return m_dirty || m_rowId == 0; }
    [[nodiscard]] DataController* controller() const;

Q_SIGNALS:
    // Any stored attribute changed.
    void changed();

protected:
    explicit StoredObject(DataController* controller);
    // An object of no store, with an ordinary parent.
    explicit StoredObject(QObject* parent) : QObject(parent) {}

    // The equality check keeps repeated identical writes from dirtying the object or signalling.
    // The field is set and flagged before the emit, so a slot that reacts to changed already sees
    // the new value and hasChanges() returning true.
    template <typename T> void assign(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        m_dirty = true;
        Q_EMIT changed();
    }

private:
    // The controller needs to set the row id after an insert, clear the dirty flag after a commit
    // and flag removals; subclasses cannot reach these fields.
    friend class DataController;
    qint64 m_rowId = 0; // 0 until the row exists in the file
    // Set only by assign. Nothing in these classes clears it.
    bool m_dirty = false;
    bool m_deleted = false;
};

// StoredObject comes first because Qt's meta-object system requires the QObject base to be the
// first one listed.
class Command : public StoredObject, public CommandProtocol
{
    Q_OBJECT
    Q_PROPERTY(std::optional<QString> command READ command WRITE setCommand NOTIFY changed)
    Q_PROPERTY(double creativity READ creativity WRITE setCreativity NOTIFY changed)
    Q_PROPERTY(std::optional<QString> icon READ icon WRITE setIcon NOTIFY changed)
    Q_PROPERTY(std::optional<QUuid> identifier READ identifier WRITE setIdentifier NOTIFY changed)
    Q_PROPERTY(std::optional<QString> model READ model WRITE setModel NOTIFY changed)
    Q_PROPERTY(bool pasteInline READ pasteInline WRITE setPasteInline NOTIFY changed)
    Q_PROPERTY(bool show READ show WRITE setShow NOTIFY changed)
    Q_PROPERTY(std::optional<QString> title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(qint64 userOrder READ userOrder WRITE setUserOrder NOTIFY changed)
public:
    // The creativity a new command starts with, before any setter runs.
    static constexpr double defaultCreativity = 0.7;

    [[nodiscard]] std::optional<QString> command() const override { return m_command; }
    [[nodiscard]] double creativity() const override { return m_creativity; }
    [[nodiscard]] std::optional<QString> icon() const override { return m_icon; }
    [[nodiscard]] std::optional<QUuid> identifier() const { return m_identifier; }
    [[nodiscard]] std::optional<QString> model() const override { return m_model; }
    [[nodiscard]] bool pasteInline() const { return m_pasteInline; }
    [[nodiscard]] bool show() const { return m_show; }
    [[nodiscard]] std::optional<QString> title() const override { return m_title; }
    [[nodiscard]] qint64 userOrder() const { return m_userOrder; }

    // Going through assign means an edit made via the CommandProtocol interface also dirties the
    // row and emits changed.
    void setCommand(const std::optional<QString>& value) override { assign(m_command, value); }
    // There is no range check: any double is accepted, and a change is detected only by exact
    // equality.
    void setCreativity(double value) { assign(m_creativity, value); }
    void setIcon(const std::optional<QString>& value) { assign(m_icon, value); }
    void setIdentifier(const std::optional<QUuid>& value) { assign(m_identifier, value); }
    void setModel(const std::optional<QString>& value) { assign(m_model, value); }
    void setPasteInline(bool value) { assign(m_pasteInline, value); }
    void setShow(bool value) { assign(m_show, value); }
    void setTitle(const std::optional<QString>& value) override { assign(m_title, value); }
    void setUserOrder(qint64 value) { assign(m_userOrder, value); }

private:
    friend class DataController;
    // Private, with DataController as friend, so stored commands come only from the controller and
    // are owned by it.
    explicit Command(DataController* controller) : StoredObject(controller) {}

    std::optional<QString> m_command;
    double m_creativity = defaultCreativity;
    std::optional<QString> m_icon;
    std::optional<QUuid> m_identifier;
    std::optional<QString> m_model;
    bool m_pasteInline = false;
    // New commands start visible and not pasted inline.
    bool m_show = true;
    std::optional<QString> m_title;
    // Starts at 0 for every new command. Nothing here keeps the orders unique, so equal values are
    // possible.
    qint64 m_userOrder = 0;
};

// A stored assistant: an icon, an identifier, a prompt and a title, all optional and all saved
// through the same assign path.
class Assistant : public StoredObject
{
    Q_OBJECT
    Q_PROPERTY(std::optional<QString> icon READ icon WRITE setIcon NOTIFY changed)
    Q_PROPERTY(std::optional<QUuid> identifier READ identifier WRITE setIdentifier NOTIFY changed)
    Q_PROPERTY(std::optional<QString> prompt READ prompt WRITE setPrompt NOTIFY changed)
    Q_PROPERTY(std::optional<QString> title READ title WRITE setTitle NOTIFY changed)
public:
    [[nodiscard]] std::optional<QString> icon() const { return m_icon; }
    [[nodiscard]] std::optional<QUuid> identifier() const { return m_identifier; }
    [[nodiscard]] std::optional<QString> prompt() const { return m_prompt; }
    [[nodiscard]] std::optional<QString> title() const { return m_title; }

    void setIcon(const std::optional<QString>& value) { assign(m_icon, value); }
    void setIdentifier(const std::optional<QUuid>& value) { assign(m_identifier, value); }
    void setPrompt(const std::optional<QString>& value) { assign(m_prompt, value); }
    void setTitle(const std::optional<QString>& value) { assign(m_title, value); }

private:
    friend class DataController;
    // Constructed only by the controller, like every stored kind.
    explicit Assistant(DataController* controller) : StoredObject(controller) {}

    std::optional<QString> m_icon;
    std::optional<QUuid> m_identifier;
    std::optional<QString> m_prompt;
    std::optional<QString> m_title;
};

// A stored user-defined provider. Its host and model list are kept as given, and the identifier
// serves as its identity in lists.
class CustomProvider : public StoredObject
{
    Q_OBJECT
    Q_PROPERTY(std::optional<QUrl> host READ host WRITE setHost NOTIFY changed)
    Q_PROPERTY(std::optional<QUuid> identifier READ identifier WRITE setIdentifier NOTIFY changed)
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setIsEnabled NOTIFY changed)
    Q_PROPERTY(std::optional<QString> rawModels READ rawModels WRITE setRawModels NOTIFY changed)
    Q_PROPERTY(std::optional<QString> rawName READ rawName WRITE setRawName NOTIFY changed)
public:
    [[nodiscard]] std::optional<QUrl> host() const { return m_host; }
    [[nodiscard]] std::optional<QUuid> identifier() const { return m_identifier; }
    [[nodiscard]] bool isEnabled() const { return m_isEnabled; }
    [[nodiscard]] std::optional<QString> rawModels() const { return m_rawModels; }
    [[nodiscard]] std::optional<QString> rawName() const { return m_rawName; }
    // The list identity: the identifier's text, or the empty text without one.
    [[nodiscard]] QString identityText() const { return uuidText(m_identifier).value_or(QString()); }

    void setHost(const std::optional<QUrl>& value) { assign(m_host, value); }
    void setIdentifier(const std::optional<QUuid>& value) { assign(m_identifier, value); }
    void setIsEnabled(bool value) { assign(m_isEnabled, value); }
    void setRawModels(const std::optional<QString>& value) { assign(m_rawModels, value); }
    void setRawName(const std::optional<QString>& value) { assign(m_rawName, value); }

private:
    friend class DataController;
    explicit CustomProvider(DataController* controller) : StoredObject(controller) {}

    std::optional<QUrl> m_host;
    std::optional<QUuid> m_identifier;
    // A newly created provider starts enabled.
    bool m_isEnabled = true;
    std::optional<QString> m_rawModels;
    std::optional<QString> m_rawName;
};

// A web-mode site, which exists either in the store or as a detached copy with an ordinary parent.
class WebModeSite : public StoredObject
{
    Q_OBJECT
    Q_PROPERTY(std::optional<QUuid> identifier READ identifier WRITE setIdentifier NOTIFY changed)
    Q_PROPERTY(bool show READ show WRITE setShow NOTIFY changed)
    Q_PROPERTY(std::optional<QString> title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(std::optional<QUrl> url READ url WRITE setUrl NOTIFY changed)
    Q_PROPERTY(qint64 userOrder READ userOrder WRITE setUserOrder NOTIFY changed)
public:
    [[nodiscard]] std::optional<QUuid> identifier() const { return m_identifier; }
    [[nodiscard]] bool show() const { return m_show; }
    [[nodiscard]] std::optional<QString> title() const { return m_title; }
    [[nodiscard]] std::optional<QUrl> url() const { return m_url; }
    [[nodiscard]] qint64 userOrder() const { return m_userOrder; }

    void setIdentifier(const std::optional<QUuid>& value) { assign(m_identifier, value); }
    void setShow(bool value) { assign(m_show, value); }
    void setTitle(const std::optional<QString>& value) { assign(m_title, value); }
    void setUrl(const std::optional<QUrl>& value) { assign(m_url, value); }
    void setUserOrder(qint64 value) { assign(m_userOrder, value); }

    // A copy that belongs to no store: web mode's own process keeps the tray's sites in these.
    // Changing one writes nothing anywhere.
    [[nodiscard]] static WebModeSite* createDetached(QObject* parent) { return new WebModeSite(parent); }

private:
    friend class DataController;
    // The store-owned form, made by DataController and written by its saves.
    explicit WebModeSite(DataController* controller) : StoredObject(controller) {}
    // Used by createDetached. The row id stays 0 here, so hasChanges() is always true for a
    // detached copy. The setters still emit changed, which lets views bind to it.
    explicit WebModeSite(QObject* parent) : StoredObject(parent) {}

    std::optional<QUuid> m_identifier;
    // New sites start shown with user order 0.
    bool m_show = true;
    std::optional<QString> m_title;
    std::optional<QUrl> m_url;
    qint64 m_userOrder = 0;
};
