#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// A per-user key-value file whose values keep their kind across restarts: Booleans stay
// Booleans, text stays text, data stays data (bool, QString, qint64, double, float, QDateTime,
// QByteArray). Every change is written at once, atomically, so a crash never leaves half a file.
class UserDefaults : public QObject
{
    Q_OBJECT
public:
    explicit UserDefaults(QString filePath, QObject* parent = nullptr);

    // The application's defaults file ("settings.json" in the user's configuration folder).
    static UserDefaults& shared();
    static QString defaultFilePath();

    [[nodiscard]] QString filePath() const { return m_filePath; }

    // The stored value with its own type, or an invalid QVariant when nothing is stored.
    [[nodiscard]] QVariant object(const QString& key) const;
    [[nodiscard]] bool contains(const QString& key) const { return m_values.contains(key); }
    [[nodiscard]] QStringList keys() const { return m_values.keys(); }

    // Values of another type than the supported ones are refused (returns false).
    bool setObject(const QString& key, const QVariant& value);
    void removeObject(const QString& key);

    // Why the last write to the file failed, if it did.
    [[nodiscard]] std::optional<QString> lastWriteError() const { return m_lastWriteError; }

Q_SIGNALS:
    void valueChanged(const QString& key);
    // Writes began to fail, failed for another reason, or succeed again: once per change of
    // lastWriteError(), not at every write, so that the user hears of a full disk once.
    void lastWriteErrorChanged();

private:
    void load();
    // Moves a file that cannot be used out of the way and says so: to "settings.json.damaged", or,
    // when that name is taken by an earlier one, "settings.json.damaged-2" and so on.
    void setAside(const QString& problem);
    void writeFile();
    void setLastWriteError(const std::optional<QString>& error);

    QString m_filePath;
    QVariantMap m_values;
    std::optional<QString> m_lastWriteError;
};
