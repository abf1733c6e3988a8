/*
 * Holds every stored object in memory and mirrors the objects to one SQLite file. open() reads all
 * four tables into m_objects inside one transaction, creating the schema on a fresh file and
 * seeding empty lists. After that, objects change in memory and remove() only marks them. save()
 * then writes inserts, updates and deletes for changed objects in one write-locked transaction.
 * Each object carries a row id (0 until first written), a dirty flag and a deleted flag.
 * settleWrittenChanges clears these after a commit, and a failed save rebuilds memory from the
 * file.
 */
#include "store/datacontroller.h"

#include "store/seeddata.h"
#include "store/sharedinstance.h"
#include "store/storelog.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include <atomic>
#include <cstdio>

namespace {

// A null QVariant of string type, so the driver binds SQL NULL for an absent value rather than an
// empty string.
QVariant nullText()
{
    return QVariant(QMetaType::fromType<QString>());
}

QVariant sqlValue(const std::optional<QString>& value)
{
    return value ? QVariant(*value) : nullText();
}

QVariant sqlValue(const std::optional<QUuid>& value)
{
    // Identifiers are stored as the upper-case, brace-less text that uuidText produces.
    return value ? QVariant(uuidText(*value)) : nullText();
}

QVariant sqlValue(const std::optional<QUrl>& value)
{
    return value ? QVariant(value->toString(QUrl::FullyEncoded)) : nullText();
}

std::optional<QString> textAt(const QSqlQuery& query, int column)
{
    const QVariant value = query.value(column);
    if (value.isNull())
        return std::nullopt;
    return value.toString();
}

std::optional<QUuid> uuidAt(const QSqlQuery& query, int column)
{
    const auto text = textAt(query, column);
    if (!text)
        return std::nullopt;
    // Text that is not a UUID reads as absent, the same as NULL.
    const QUuid uuid = QUuid::fromString(*text);
    if (uuid.isNull())
        return std::nullopt;
    return uuid;
}

std::optional<QUrl> urlAt(const QSqlQuery& query, int column)
{
    const auto text = textAt(query, column);
    if (!text)
        return std::nullopt;
    // No validity check: whatever text is stored comes back as a QUrl, even an invalid one.
    return QUrl(*text);
}

// How each entity maps onto its table. Column 0 of every SELECT is the row id.
template <typename T> struct Table;

template <> struct Table<Command>
{
    static constexpr auto entity = DataController::Entity::Command;
    static QString name() { return QStringLiteral("Command"); }
    // The order here must match the names in definition(), the order of values() and the indexes
    // in read() (shifted by one for the row id); insertSql and updateSql bind in this order.
    static QStringList columns()
    {
        return {QStringLiteral("command"),    QStringLiteral("creativity"), QStringLiteral("icon"),
                QStringLiteral("identifier"), QStringLiteral("model"),      QStringLiteral("pasteInline"),
                QStringLiteral("show"),       QStringLiteral("title"),      QStringLiteral("userOrder")};
    }
    static QString definition()
    {
        // The defaults apply only to rows written without that column; values() always binds every
        // column.
        return QStringLiteral("command TEXT, creativity REAL NOT NULL DEFAULT 0.7, icon TEXT, identifier TEXT, "
                              "model TEXT, pasteInline INTEGER NOT NULL DEFAULT 0, show INTEGER NOT NULL DEFAULT 1, "
                              "title TEXT, userOrder INTEGER NOT NULL DEFAULT 0");
    }
    static QVariantList values(const Command& o)
    {
        return {sqlValue(o.command()), o.creativity(),  sqlValue(o.icon()), sqlValue(o.identifier()),
                sqlValue(o.model()),   o.pasteInline(), o.show(),           sqlValue(o.title()),
                o.userOrder()};
    }
    // Index 1 is the first name in columns(), because selectSql puts the row id at index 0.
    static void read(Command& o, const QSqlQuery& q)
    {
        o.setCommand(textAt(q, 1));
        o.setCreativity(q.value(2).toDouble());
        o.setIcon(textAt(q, 3));
        o.setIdentifier(uuidAt(q, 4));
        o.setModel(textAt(q, 5));
        o.setPasteInline(q.value(6).toBool());
        o.setShow(q.value(7).toBool());
        o.setTitle(textAt(q, 8));
        o.setUserOrder(q.value(9).toLongLong());
    }
};

template <> struct Table<Assistant>
{
    static constexpr auto entity = DataController::Entity::Assistant;
    static QString name() { return QStringLiteral("Assistant"); }
    static QStringList columns()
    {
        return {QStringLiteral("icon"), QStringLiteral("identifier"), QStringLiteral("prompt"),
                QStringLiteral("title")};
    }
    static QString definition() { return QStringLiteral("icon TEXT, identifier TEXT, prompt TEXT, title TEXT"); }
    static QVariantList values(const Assistant& o)
    {
        return {sqlValue(o.icon()), sqlValue(o.identifier()), sqlValue(o.prompt()), sqlValue(o.title())};
    }
    static void read(Assistant& o, const QSqlQuery& q)
    {
        o.setIcon(textAt(q, 1));
        o.setIdentifier(uuidAt(q, 2));
        o.setPrompt(textAt(q, 3));
        o.setTitle(textAt(q, 4));
    }
};

template <> struct Table<CustomProvider>
{
    static constexpr auto entity = DataController::Entity::CustomProvider;
    static QString name() { return QStringLiteral("CustomProvider"); }
    static QStringList columns()
    {
        return {QStringLiteral("host"), QStringLiteral("identifier"), QStringLiteral("isEnabled"),
                QStringLiteral("rawModels"), QStringLiteral("rawName")};
    }
    static QString definition()
    {
        return QStringLiteral(
            "host TEXT, identifier TEXT, isEnabled INTEGER NOT NULL DEFAULT 1, rawModels TEXT, rawName TEXT");
    }
    static QVariantList values(const CustomProvider& o)
    {
        return {sqlValue(o.host()), sqlValue(o.identifier()), o.isEnabled(), sqlValue(o.rawModels()),
                sqlValue(o.rawName())};
    }
    static void read(CustomProvider& o, const QSqlQuery& q)
    {
        o.setHost(urlAt(q, 1));
        o.setIdentifier(uuidAt(q, 2));
        o.setIsEnabled(q.value(3).toBool());
        o.setRawModels(textAt(q, 4));
        o.setRawName(textAt(q, 5));
    }
};

template <> struct Table<WebModeSite>
{
    static constexpr auto entity = DataController::Entity::WebModeSite;
    static QString name() { return QStringLiteral("WebModeSite"); }
    static QStringList columns()
    {
        return {QStringLiteral("identifier"), QStringLiteral("show"), QStringLiteral("title"), QStringLiteral("url"),
                QStringLiteral("userOrder")};
    }
    static QString definition()
    {
        return QStringLiteral("identifier TEXT, show INTEGER NOT NULL DEFAULT 1, title TEXT, url TEXT, userOrder "
                              "INTEGER NOT NULL DEFAULT 0");
    }
    static QVariantList values(const WebModeSite& o)
    {
        return {sqlValue(o.identifier()), o.show(), sqlValue(o.title()), sqlValue(o.url()), o.userOrder()};
    }
    static void read(WebModeSite& o, const QSqlQuery& q)
    {
        o.setIdentifier(uuidAt(q, 1));
        o.setShow(q.value(2).toBool());
        o.setTitle(textAt(q, 3));
        o.setUrl(urlAt(q, 4));
        o.setUserOrder(q.value(5).toLongLong());
    }
};

// Calls f with the object's concrete type.
template <typename F> void visit(StoredObject* object, F&& f)
{
    // An object of any other type is skipped without a call.
    if (auto* c = qobject_cast<Command*>(object))
        f(*c);
    else if (auto* a = qobject_cast<Assistant*>(object))
        f(*a);
    else if (auto* p = qobject_cast<CustomProvider*>(object))
        f(*p);
    else if (auto* s = qobject_cast<WebModeSite*>(object))
        f(*s);
}

QString quoted(const QStringList& names)
{
    QStringList out;
    out.reserve(names.size());
    for (const QString& n : names)
        out << QLatin1Char('"') + n + QLatin1Char('"');
    return out.join(QStringLiteral(", "));
}

template <typename T> QString selectSql()
{
    // For Command this gives SELECT id, "command", "creativity", … FROM "Command" ORDER BY id, so
    // objects load in row-id order each time.
    return QStringLiteral("SELECT id, %1 FROM \"%2\" ORDER BY id").arg(quoted(Table<T>::columns()), Table<T>::name());
}

template <typename T> QString insertSql()
{
    QStringList marks;
    for (qsizetype i = 0; i < Table<T>::columns().size(); ++i)
        marks << QStringLiteral("?");
    // One placeholder per column: Assistant's four columns give VALUES (?, ?, ?, ?).
    return QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
        .arg(Table<T>::name(), quoted(Table<T>::columns()), marks.join(QStringLiteral(", ")));
}

template <typename T> QString updateSql()
{
    QStringList sets;
    for (const QString& c : Table<T>::columns())
        sets << QStringLiteral("\"%1\" = ?").arg(c);
    // The row id is bound last, after one value per column.
    return QStringLiteral("UPDATE \"%1\" SET %2 WHERE id = ?").arg(Table<T>::name(), sets.join(QStringLiteral(", ")));
}

QString describe(const QSqlError& error)
{
    // The driver's own message is preferred; the generic text is used only when the driver gives
    // none.
    QString text = error.databaseText();
    if (text.isEmpty())
        text = error.text();
    return text;
}

// SQLite's result codes (the low byte of an extended one) for a file that another connection holds
// locked, and for one that cannot be written.
constexpr int sqliteBusy = 5;
constexpr int sqliteLocked = 6;
constexpr int sqliteReadOnly = 8;

int primaryCode(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    // Extended codes keep the primary code in the low byte: 517 gives 517 & 0xff = 5, busy. A code
    // that is not a number gives -1, which matches no kind.
    return ok ? (code & 0xff) : -1;
}

StoreError storeError(const QSqlError& error)
{
    const int code = primaryCode(error);
    // Busy and locked both become the busy kind, which the open-error message treats as another
    // program holding the file.
    if (code == sqliteBusy || code == sqliteLocked)
        return StoreError{QStringLiteral("Another program is using the store (%1).").arg(describe(error)),
                          StoreError::Kind::busy};
    return StoreError{describe(error)};
}

void printLine(const QString& line)
{
    qCWarning(lcStore).noquote() << line;
}

} // namespace

QString uuidText(const QUuid& uuid)
{
    // Upper case without braces; TriggerRouter::perform compares names against this form.
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QString> uuidText(const std::optional<QUuid>& uuid)
{
    if (!uuid)
        return std::nullopt;
    return uuidText(*uuid);
}

StoredObject::StoredObject(DataController* controller) : QObject(controller)
{}

DataController* StoredObject::controller() const
{
    // Derived from the QObject parent on each call, so it is null once the object has another kind
    // of parent.
    return qobject_cast<DataController*>(parent());
}

DataController::DataController(QObject* parent) : QObject(parent)
{
    // Each controller gets its own named connection; the atomic keeps the numbers distinct even
    // across threads.
    static std::atomic<int> counter{0};
    m_connectionName = QStringLiteral("quorvelin-store-%1").arg(++counter);
}

DataController::~DataController()
{
    if (QSqlDatabase::contains(m_connectionName)) {
        {
            // The handle lives in its own scope so that it is destroyed before removeDatabase; Qt
            // warns when a connection is removed while a handle to it is still alive.
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

DataController& DataController::shared()
{
    return SharedInstance<DataController>::get();
}

QString DataController::applicationSupportDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString DataController::defaultStoreFilePath()
{
    return QDir(applicationSupportDirectory()).filePath(QStringLiteral("private.sqlite"));
}

bool DataController::isOpen() const
{
    // contains() is checked first, so a controller that was never opened reports false.
    return QSqlDatabase::contains(m_connectionName) && QSqlDatabase::database(m_connectionName, false).isOpen();
}

std::optional<StoreError> DataController::open(const QString& filePath)
{
    // The path is kept even when opening fails below.
    m_filePath = filePath;
    qCDebug(lcStore).noquote() << QStringLiteral("CoreData URL: ") + QUrl::fromLocalFile(filePath).toString();

    const QFileInfo info(filePath);
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(info.absolutePath()))
        return StoreError{QStringLiteral("The folder %1 could not be created.").arg(info.absolutePath())};
    if (info.exists() && !info.isFile())
        return StoreError{QStringLiteral("%1 is not a file.").arg(filePath)};

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(filePath);
    // Waits up to busyTimeoutMs for another connection's lock before failing with busy.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    if (!db.open())
        return storeError(db.lastError());

    QSqlQuery query(db);
    bool inTransaction = false;
    // Every failure after the file opened goes through here. It rolls back if a transaction began,
    // releases the statement, deletes whatever objects were loaded and closes the file, so a
    // failed open leaves the controller empty and closed.
    const auto fail = [&](StoreError error) {
        if (inTransaction)
            query.exec(QStringLiteral("ROLLBACK"));
        query.finish();
        qDeleteAll(m_objects);
        m_objects.clear();
        db.close();
        return std::optional<StoreError>(std::move(error));
    };

    // From the first read to the seeded lists, one transaction that holds the write lock: another
    // start at the same moment waits for it, then finds the schema made and the lists filled.
    // Nothing is written before the reads below, so a file that is not ours stays untouched.
    bool writable = query.exec(QStringLiteral("BEGIN IMMEDIATE"));
    // BEGIN IMMEDIATE takes the write lock at once. On a read-only file it fails with the
    // read-only code, and a plain deferred BEGIN still gives a consistent read. Any other failure,
    // including busy after the timeout, ends the open.
    if (!writable) {
        if (primaryCode(query.lastError()) != sqliteReadOnly)
            return fail(storeError(query.lastError()));
        // A store that cannot be written is still read as it is.
        if (!query.exec(QStringLiteral("BEGIN")))
            return fail(storeError(query.lastError()));
    }
    inTransaction = true;

    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return fail(storeError(query.lastError()));
    // user_version is 0 on a file where it was never set, including a brand-new empty file.
    const int version = query.value(0).toInt();
    query.finish();
    // A higher format is refused rather than read, since its tables may not match these columns.
    if (version > schemaVersion) {
        return fail(StoreError{
            QStringLiteral("The store was written by a newer version of Quorvelin (format %1).").arg(version)});
    }
    // Version 0 needs a schema, and making one needs writing, so a new file that is read-only
    // cannot be used.
    if (version == 0) {
        if (!writable)
            return fail(StoreError{QStringLiteral("The store cannot be written.")});
        if (auto error = createSchema())
            return fail(*error);
    }
    if (auto error = loadAll())
        return fail(*error);

    // Seeding runs only on a writable store and after loading, so it sees which lists are empty;
    // the seeded objects are written in the same transaction as the schema.
    QHash<StoredObject*, qint64> newRowIds;
    if (writable) {
        seedEmptyLists();
        Entities touched;
        // touched is discarded: open() emits no contentChanged.
        if (auto error = writeChanges(newRowIds, touched))
            return fail(*error);
    }
    if (!query.exec(QStringLiteral("COMMIT")))
        return fail(storeError(query.lastError()));
    inTransaction = false;
    // Only after COMMIT do new objects get their row ids and lose their dirty flags; a rollback
    // before that leaves them as never written.
    settleWrittenChanges(newRowIds);
    return std::nullopt;
}

std::optional<StoreError> DataController::createSchema()
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    // A version-0 file that already has tables is someone else's database: leave it alone.
    QSqlQuery query(db);
    // The schema is made only in a file with no entries at all in sqlite_master: no tables,
    // indexes or views.
    if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !query.next())
        return storeError(query.lastError());
    if (query.value(0).toInt() != 0)
        return StoreError{QStringLiteral("The file is a database that Quorvelin did not create.")};
    query.finish();

    const QStringList statements{
        QStringLiteral("CREATE TABLE \"%1\" (id INTEGER PRIMARY KEY, %2)")
            .arg(Table<Command>::name(), Table<Command>::definition()),
        QStringLiteral("CREATE TABLE \"%1\" (id INTEGER PRIMARY KEY, %2)")
            .arg(Table<Assistant>::name(), Table<Assistant>::definition()),
        QStringLiteral("CREATE TABLE \"%1\" (id INTEGER PRIMARY KEY, %2)")
            .arg(Table<CustomProvider>::name(), Table<CustomProvider>::definition()),
        QStringLiteral("CREATE TABLE \"%1\" (id INTEGER PRIMARY KEY, %2)")
            .arg(Table<WebModeSite>::name(), Table<WebModeSite>::definition()),
        QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion),
    };
    // user_version is set last, inside open's transaction, so a failed creation rolls back to
    // version 0 and the file counts as new again next time.
    for (const QString& sql : statements) {
        if (!query.exec(sql))
            return storeError(query.lastError());
    }
    return std::nullopt;
}

template <typename T> T* DataController::adopt(T* object)
{
    // The QObject parent is set by the object's constructor; adopt only lists the object. It stays
    // listed, even once marked deleted, until a save settles it.
    m_objects.append(object);
    return object;
}

Command* DataController::createCommand()
{
    return adopt(new Command(this));
}

Assistant* DataController::createAssistant()
{
    return adopt(new Assistant(this));
}

CustomProvider* DataController::createCustomProvider()
{
    return adopt(new CustomProvider(this));
}

WebModeSite* DataController::createWebModeSite()
{
    return adopt(new WebModeSite(this));
}

void DataController::remove(StoredObject* object)
{
    // Only marks: the next successful save deletes the row and destroys the object, and until then
    // live() hides it. Null, and objects this controller does not list, are ignored.
    if (object && m_objects.contains(object))
        object->m_deleted = true;
}

template <typename T> QList<T*> DataController::live() const
{
    QList<T*> out;
    for (StoredObject* o : m_objects) {
        // Objects marked deleted but not yet saved are left out, so the lists already look as they
        // will after the save.
        if (o->m_deleted)
            continue;
        if (auto* t = qobject_cast<T*>(o))
            out.append(t);
    }
    return out;
}

QList<Command*> DataController::commands() const
{
    return live<Command>();
}

QList<Assistant*> DataController::assistants() const
{
    return live<Assistant>();
}

QList<CustomProvider*> DataController::customProviders() const
{
    return live<CustomProvider>();
}

QList<WebModeSite*> DataController::webModeSites() const
{
    return live<WebModeSite>();
}

bool DataController::hasChanges() const
{
    for (const StoredObject* o : m_objects) {
        // A deleted object counts only if it has a row to delete; a new object removed before
        // saving needs nothing.
        if (o->m_deleted ? o->m_rowId != 0 : o->hasChanges())
            return true;
    }
    return false;
}

namespace {

// Reads every row of one table: row id and a loader that fills an object from the row.
template <typename T>
std::optional<StoreError> readTable(QSqlDatabase& db, const std::function<void(qint64, const QSqlQuery&)>& row)
{
    QSqlQuery query(db);
    // Forward-only: each row is read once, in order, and earlier rows need not be kept.
    query.setForwardOnly(true);
    if (!query.exec(selectSql<T>()))
        return StoreError{describe(query.lastError())};
    // The row id comes from column 0; the loader reads the entity's columns from index 1 on.
    while (query.next())
        row(query.value(0).toLongLong(), query);
    return std::nullopt;
}

} // namespace

std::optional<StoreError> DataController::loadAll()
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    std::optional<StoreError> error;
    // The null pointer only carries the type T. After the first error, the later tables are not
    // read.
    auto load = [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        if (error)
            return;
        error = readTable<T>(db, [this](qint64 id, const QSqlQuery& q) {
            T* object = adopt(new T(this));
            Table<T>::read(*object, q);
            object->m_rowId = id;
            // Setters called by read() can mark the object changed; clearing the flag makes a
            // freshly loaded object count as unchanged.
            object->m_dirty = false;
        });
    };
    load(static_cast<Command*>(nullptr));
    load(static_cast<Assistant*>(nullptr));
    load(static_cast<CustomProvider*>(nullptr));
    load(static_cast<WebModeSite*>(nullptr));
    // A partial load is thrown away whole, so the list never holds some tables and not others.
    if (error) {
        qDeleteAll(m_objects);
        m_objects.clear();
    }
    return error;
}

std::optional<StoreError> DataController::save()
{
    // Objects created and removed again before ever reaching the file need no SQL at all.
    for (auto it = m_objects.begin(); it != m_objects.end();) {
        if ((*it)->m_deleted && (*it)->m_rowId == 0) {
            (*it)->deleteLater();
            it = m_objects.erase(it);
        } else {
            ++it;
        }
    }
    // With nothing to write, no transaction is opened and contentChanged is not emitted.
    if (!hasChanges())
        return std::nullopt;

    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    Entities touched;
    QHash<StoredObject*, qint64> newRowIds;
    std::optional<StoreError> error;

    // A store that is not open also takes the failure path; the reload there cannot read either,
    // so the pending changes are kept.
    if (!db.isOpen()) {
        error = StoreError{QStringLiteral("The store is not open.")};
    } else {
        // Write-locked from the start, so that another program's writes are waited for rather
        // than met halfway.
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            error = storeError(query.lastError());
        } else {
            // touched collects the entity kinds actually written; one changed command title gives
            // only Command.
            error = writeChanges(newRowIds, touched);
            if (!error && !query.exec(QStringLiteral("COMMIT")))
                error = storeError(query.lastError());
            // A failed statement and a failed COMMIT both roll back, so the file never holds half
            // a save.
            if (error)
                query.exec(QStringLiteral("ROLLBACK"));
        }
    }

    if (error) {
        printLine(error->text);
        // Memory is rebuilt from the file, which drops every unsaved change unless the file cannot
        // be read at all.
        reloadAfterFailedSave();
        return error;
    }
    // Row ids and cleared flags are applied only now that the commit has succeeded.
    settleWrittenChanges(newRowIds);
    Q_EMIT contentChanged(touched);
    return std::nullopt;
}

std::optional<StoreError> DataController::writeChanges(QHash<StoredObject*, qint64>& newRowIds, Entities& touched)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery query(db);
    std::optional<StoreError> error;
    // Objects are written in list order with one reused query. The first error stops the loop, and
    // the caller rolls back.
    for (StoredObject* object : std::as_const(m_objects)) {
        if (error)
            break;
        visit(object, [&](auto& o) {
            using T = std::remove_cvref_t<decltype(o)>;
            const bool deleting = o.m_deleted;
            if (deleting && o.m_rowId == 0)
                return; // created and removed before ever being saved
            if (!deleting && !o.hasChanges())
                return;
            // Marked before exec, so touched can name an entity whose write then failed; callers
            // use it only after success.
            touched |= Table<T>::entity;
            if (deleting) {
                query.prepare(QStringLiteral("DELETE FROM \"%1\" WHERE id = ?").arg(Table<T>::name()));
                query.addBindValue(o.m_rowId);
            } else {
                // Row id 0 means never written, so the object is inserted. Otherwise it is updated
                // by id, which is bound after the column values.
                query.prepare(o.m_rowId == 0 ? insertSql<T>() : updateSql<T>());
                for (const QVariant& value : Table<T>::values(o))
                    query.addBindValue(value);
                if (o.m_rowId != 0)
                    query.addBindValue(o.m_rowId);
            }
            if (!query.exec()) {
                error = storeError(query.lastError());
                return;
            }
            // The new id is kept aside rather than set on the object, since the transaction can
            // still roll back; settleWrittenChanges applies it after COMMIT.
            if (!deleting && o.m_rowId == 0)
                newRowIds.insert(&o, query.lastInsertId().toLongLong());
        });
    }
    query.finish();
    return error;
}

void DataController::settleWrittenChanges(const QHash<StoredObject*, qint64>& newRowIds)
{
    QList<StoredObject*> kept;
    kept.reserve(m_objects.size());
    // deleteLater leaves a removed object alive until control returns to the event loop, so code
    // still holding it in the current call can finish.
    for (StoredObject* o : std::as_const(m_objects)) {
        if (o->m_deleted) {
            o->deleteLater();
            continue;
        }
        if (auto it = newRowIds.constFind(o); it != newRowIds.cend())
            o->m_rowId = *it;
        o->m_dirty = false;
        kept.append(o);
    }
    m_objects = kept;
}

void DataController::reloadAfterFailedSave()
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    // One map per table, because row ids are unique only within a table; the slot numbers match
    // the reload calls below.
    QHash<qint64, StoredObject*> byRow[4];
    auto slot = [](StoredObject* o) {
        if (qobject_cast<Command*>(o))
            return 0;
        if (qobject_cast<Assistant*>(o))
            return 1;
        if (qobject_cast<CustomProvider*>(o))
            return 2;
        // Anything that is not one of the first three goes to slot 3, the WebModeSite table.
        return 3;
    };
    for (StoredObject* o : std::as_const(m_objects)) {
        if (o->m_rowId != 0)
            byRow[slot(o)].insert(o->m_rowId, o);
    }

    QList<StoredObject*> kept;
    std::optional<StoreError> error;
    auto reload = [&](auto* tag, int index) {
        using T = std::remove_pointer_t<decltype(tag)>;
        if (error)
            return;
        error = readTable<T>(db, [&](qint64 id, const QSqlQuery& q) {
            // An object already holding this row is refreshed in place, so pointers held elsewhere
            // stay valid; take() leaves only rows that are gone from the file. A row not in memory
            // gets a new object.
            T* object = qobject_cast<T*>(byRow[index].take(id));
            if (!object)
                object = new T(this);
            Table<T>::read(*object, q);
            object->m_rowId = id;
            object->m_dirty = false;
            // A removal that failed to save is undone, since the row still exists in the file.
            object->m_deleted = false;
            kept.append(object);
        });
    };
    reload(static_cast<Command*>(nullptr), 0);
    reload(static_cast<Assistant*>(nullptr), 1);
    reload(static_cast<CustomProvider*>(nullptr), 2);
    reload(static_cast<WebModeSite*>(nullptr), 3);
    if (error) {
        // The file cannot even be read: keep the pending changes so a later save can retry.
        printLine(error->text);
        // New objects made during the partial read are deleted; existing ones and m_objects stay
        // as they were, pending changes included.
        for (StoredObject* o : std::as_const(kept)) {
            if (!m_objects.contains(o))
                delete o;
        }
        return;
    }
    for (StoredObject* o : std::as_const(m_objects)) {
        if (!kept.contains(o))
            o->deleteLater(); // unsaved new objects, or rows that are gone from the file
    }
    m_objects = kept;
    // All four kinds are reported, since any of them may have changed.
    Q_EMIT contentChanged(Entity::Command | Entity::Assistant | Entity::CustomProvider | Entity::WebModeSite);
}

void DataController::seedEmptyLists()
{
    // A list is seeded only when it has no live object, so a list the user emptied and saved gets
    // the built-in entries again on the next open.
    if (commands().isEmpty()) {
        for (Command* command : makeBuiltInCommands(*this)) {
            // Seeded commands get fresh identifiers each time they are seeded.
            command->setIdentifier(QUuid::createUuid());
            command->setShow(true);
        }
    }
    if (assistants().isEmpty()) {
        // The entries come from AssistantsReader's "assistants" source; an empty result seeds
        // nothing.
        for (const AssistantsReader::Assistant& record : AssistantsReader::read(QStringLiteral("assistants"))) {
            Assistant* assistant = createAssistant();
            assistant->setIdentifier(QUuid::createUuid());
            assistant->setIcon(record.icon);
            assistant->setTitle(record.name);
            assistant->setPrompt(record.instruction);
        }
    }
    if (webModeSites().isEmpty()) {
        // Sites are numbered from 1 in the order given, so three sites get userOrder 1, 2 and 3.
        qint64 order = 1;
        for (WebModeSite* site : makeBuiltInWebModeSites(*this)) {
            site->setIdentifier(QUuid::createUuid());
            site->setShow(true);
            site->setUserOrder(order++);
        }
    }
}
