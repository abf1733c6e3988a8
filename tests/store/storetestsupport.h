#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <functional>

// Runs SQL on the store file through a connection of its own, the way another program would.
inline bool runOnFile(const QString& path, const QStringList& statements)
{
    bool ok = true;
    const QString name = QStringLiteral("outside-connection");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open();
        for (const QString& sql : statements) {
            QSqlQuery query(db);
            ok = ok && query.exec(sql);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Titles of the commands as stored in the file, sorted, for comparing with what is shown.
inline QStringList storedTitles(const QString& path, const QString& table)
{
    QStringList titles;
    const QString name = QStringLiteral("outside-reader");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            query.exec(QStringLiteral("SELECT title FROM \"%1\"").arg(table));
            while (query.next())
                titles << query.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    titles.sort();
    return titles;
}

template <typename T> QStringList titlesOf(const QList<T*>& objects)
{
    QStringList titles;
    for (const T* o : objects)
        titles << o->title().value_or(QString());
    titles.sort();
    return titles;
}
