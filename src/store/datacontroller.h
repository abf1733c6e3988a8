#pragma once

#include "store/entities.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// Why the store could not be opened or saved, in words fit for the user.
struct StoreError
{
    enum class Kind {
        failed, // the file is damaged, not ours, of a newer format, or cannot be written
        busy    // another program holds the file locked for longer than we wait: the file is fine
    };
    QString text;
    Kind kind = Kind::failed;
};

// The local store of commands, assistants, custom providers and web-mode sites in one SQLite
// file. All objects live here on the main thread; writers change them in place (or create and
// remove them) and then call save(), the one place where anything reaches the file.
class DataController : public QObject
{
    Q_OBJECT
public:
    enum class Entity { Command = 1, Assistant = 2, CustomProvider = 4, WebModeSite = 8 };
    Q_DECLARE_FLAGS(Entities, Entity)
    Q_FLAG(Entities)

    static constexpr int schemaVersion = 1;
    // How long a write waits for another program's lock on the file before the store counts as busy.
    static constexpr int busyTimeoutMs = 3000;

    explicit DataController(QObject* parent = nullptr);
    ~DataController() override;
    DataController(const DataController&) = delete;
    DataController& operator=(const DataController&) = delete;

    // The process-wide store, once its owner has opened it.
    static DataController& shared();

    // The user's application-data folder and the store file in it ("private.sqlite").
    static QString applicationSupportDirectory();
    static QString defaultStoreFilePath();

    // Opens (creating when missing) the store file, loads every row and fills each empty list
    // with the built-in entries. A file that is not a store of ours is left untouched. All of it is
    // one write-locked transaction, so starts that run at the same time take turns: the schema is
    // made and each list seeded exactly once.
    std::optional<StoreError> open(const QString& filePath);
    [[nodiscard]] QString filePath() const { return m_filePath; }
    [[nodiscard]] bool isOpen() const;

    // New objects join the store at the next save.
    Command* createCommand();
    Assistant* createAssistant();
    CustomProvider* createCustomProvider();
    WebModeSite* createWebModeSite();

    // Marks an object for deletion; it disappears from the lists and the file at the next save.
    void remove(StoredObject* object);

    // Writes every pending change in one transaction. On failure the transaction is rolled back,
    // the error logged, the objects reloaded from the file (so what is shown is what is stored)
    // and the error returned. Nothing pending means nothing written and success.
    std::optional<StoreError> save();
    [[nodiscard]] bool hasChanges() const;

    // The live objects of each kind, in no particular order.
    [[nodiscard]] QList<Command*> commands() const;
    [[nodiscard]] QList<Assistant*> assistants() const;
    [[nodiscard]] QList<CustomProvider*> customProviders() const;
    [[nodiscard]] QList<WebModeSite*> webModeSites() const;

Q_SIGNALS:
    // The lists of these kinds may have changed (after a save or a reload).
    void contentChanged(DataController::Entities entities);

private:
    template <typename T> T* adopt(T* object);
    template <typename T> QList<T*> live() const;
    std::optional<StoreError> createSchema();
    std::optional<StoreError> loadAll();
    // Fills each empty list with the built-in entries (made here, written by writeChanges).
    void seedEmptyLists();
    // Runs every pending change inside the caller's transaction; the new rows' ids are collected.
    std::optional<StoreError> writeChanges(QHash<StoredObject*, qint64>& newRowIds, Entities& touched);
    // After a commit: removed objects go, new ones take their row ids, nothing is pending.
    void settleWrittenChanges(const QHash<StoredObject*, qint64>& newRowIds);
    void reloadAfterFailedSave();

    QString m_connectionName;
    QString m_filePath;
    QList<StoredObject*> m_objects;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(DataController::Entities)
