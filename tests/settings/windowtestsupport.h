#pragma once

#include "app/providerdescriptors.h"
#include "app/rootviewmodel.h"
#include "store/recordedshortcuts.h"
#include "support/corefixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTest>

#include <memory>

// One start of the core for the settings window, with the recorded shortcuts beside it. Making a
// second one over the same home is a restart.
struct SettingsCore
{
    // The keys go to the session's real Secret Service: the editors' tests are about keeping them.
    explicit SettingsCore(const TemporaryHome& home)
        : core(home, SecretStorage::secretService()), shortcuts(core.defaults)
    {
        // The provider list is built on the main loop after the central state is made.
        (void)QTest::qWaitFor([this] { return !core.root->aiProviders().isEmpty(); }, 5000);
    }
    ~SettingsCore()
    {
        // Writes of the Secret Service finish before the keychain goes.
        (void)QTest::qWaitFor([this] { return core.keychain.pendingWrites() == 0; }, 20000);
    }

    RootViewModel& root() { return *core.root; }
    [[nodiscard]] QString storePath() const { return core.data.filePath(); }
    [[nodiscard]] QString settingsPath() const { return core.defaults.filePath(); }
    // The JSON value a setting holds in the settings file, as stored (plain or JSON data).
    [[nodiscard]] QJsonValue storedJson(const QString& key) const
    {
        const QVariant value = core.defaults.object(key);
        if (value.metaType().id() == QMetaType::QByteArray)
            return QJsonDocument::fromJson("[" + value.toByteArray() + "]").array().first();
        return QJsonValue::fromVariant(value);
    }

    // Lets the list rebuilds queued on the main loop run.
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::sendPostedEvents();
    }

    CoreFixture core;
    RecordedShortcuts shortcuts;
};

// The names of the custom providers as stored in the file, sorted.
inline QStringList storedProviderNames(const QString& path)
{
    QStringList names;
    const QString connection = QStringLiteral("settings-test-reader");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            query.exec(QStringLiteral("SELECT rawName FROM \"CustomProvider\""));
            while (query.next())
                names << query.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    names.sort();
    return names;
}

inline QStringList customProviderNames(const RootViewModel& root)
{
    QStringList names;
    for (const CustomProvider* provider : root.customProviders())
        names << provider->rawName().value_or(QString());
    names.sort();
    return names;
}

// Whether any file under these folders holds the text.
inline QString fileHolding(const QStringList& folders, const QByteArray& text)
{
    for (const QString& folder : folders) {
        QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.size() > 50 * 1024 * 1024 || !file.open(QIODevice::ReadOnly))
                continue;
            if (file.readAll().contains(text))
                return file.fileName();
        }
    }
    return {};
}

// A loopback address where nothing listens.
inline QUrl deadAddress()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

// One OpenAI chat-completion stream event carrying `content`.
inline QByteArray openAIEvent(const QString& content)
{
    const QJsonObject delta{{QLatin1String("content"), content}};
    const QJsonObject choice{
        {QLatin1String("index"), 0}, {QLatin1String("delta"), delta}, {QLatin1String("finish_reason"), QJsonValue()}};
    const QJsonObject chunk{{QLatin1String("id"), QLatin1String("chatcmpl-1")},
                            {QLatin1String("object"), QLatin1String("chat.completion.chunk")},
                            {QLatin1String("created"), 1700000000},
                            {QLatin1String("model"), QLatin1String("test-model")},
                            {QLatin1String("choices"), QJsonArray{choice}}};
    return "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\ndata: [DONE]\n\n";
}
