#pragma once

#include "app/rootviewmodel.h"
#include "store/recordedshortcuts.h"
#include "storetestsupport.h"
#include "support/corefixture.h"

#include <QDialog>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QVariantMap>

#include <memory>

// One start of the core inside a temporary home with the recorded shortcuts over its settings
// file. restart() builds everything anew over the same files and keys, as a second start would.
struct SettingsFixture
{
    SettingsFixture() { start(); }
    ~SettingsFixture() { stop(); }
    SettingsFixture(const SettingsFixture&) = delete;
    SettingsFixture& operator=(const SettingsFixture&) = delete;

    void start()
    {
        core = std::make_unique<CoreFixture>(home, secrets);
        shortcuts = std::make_unique<RecordedShortcuts>(core->defaults);
    }
    void stop()
    {
        shortcuts.reset();
        core.reset();
    }
    void restart()
    {
        stop();
        start();
    }

    RootViewModel& root() const { return *core->root; }
    QString storePath() const { return home.dataHome() + QStringLiteral("/quorvelin/private.sqlite"); }

    // Makes the file refuse every insert, update and delete of one table, the way a full disk or
    // another program holding the file would make a save fail.
    bool refuseWrites(const QString& table) const
    {
        QStringList statements;
        for (const char* what : {"INSERT", "UPDATE", "DELETE"})
            statements << QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON \"%2\" "
                                         "BEGIN SELECT RAISE(ABORT, 'refused by test'); END")
                              .arg(QLatin1String(what), table);
        return runOnFile(storePath(), statements);
    }

    // Enables OpenAI (no key needed for the model lists) and waits until its models are listed.
    bool enableOpenAI() const
    {
        AIProviderConfiguration configuration = root().providerConfiguration(QStringLiteral("openai"));
        configuration.isEnabled = true;
        root().setProviderConfiguration(QStringLiteral("openai"), configuration);
        return QTest::qWaitFor([this] { return !root().visibleModels().isEmpty(); });
    }

    TemporaryHome home;
    std::shared_ptr<InMemorySecrets> secrets = InMemorySecrets::make();
    std::unique_ptr<CoreFixture> core;
    std::unique_ptr<RecordedShortcuts> shortcuts;
};

// Every row of a table as the file holds it, each as column name -> value, in row order.
inline QList<QVariantMap> storedRows(const QString& path, const QString& table)
{
    QList<QVariantMap> rows;
    const QString name = QStringLiteral("settings-test-reader");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            query.exec(QStringLiteral("SELECT * FROM \"%1\" ORDER BY id").arg(table));
            while (query.next()) {
                QVariantMap row;
                const QSqlRecord record = query.record();
                for (int i = 0; i < record.count(); ++i)
                    row.insert(record.fieldName(i), query.value(i));
                rows.append(row);
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// The stored row whose column `column` equals `value`; empty when there is none.
inline QVariantMap storedRow(const QString& path, const QString& table, const QString& column, const QVariant& value)
{
    for (const QVariantMap& row : storedRows(path, table)) {
        if (row.value(column) == value)
            return row;
    }
    return {};
}

// The alert a tab opened for a change the store refused, if any.
inline QMessageBox* storeErrorAlert(QWidget* tab)
{
    for (QMessageBox* box : tab->findChildren<QMessageBox*>(QStringLiteral("storeErrorAlert"))) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}
