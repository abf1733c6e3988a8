#include "store/userdefaults.h"

#include "store/sharedinstance.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

namespace {

const QString typeKey = QStringLiteral("type");
const QString valueKey = QStringLiteral("value");

bool isSupported(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QDateTime:
    case QMetaType::QByteArray:
        return true;
    default:
        return false;
    }
}

QJsonObject encodeValue(const QVariant& value)
{
    auto tagged = [](const char* type, const QJsonValue& v) {
        return QJsonObject{{typeKey, QLatin1String(type)}, {valueKey, v}};
    };
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return tagged("bool", value.toBool());
    case QMetaType::QString:
        return tagged("string", value.toString());
    case QMetaType::LongLong: // as text: JSON numbers lose 64-bit precision
        return tagged("integer", QString::number(value.toLongLong()));
    case QMetaType::Double:
        return tagged("double", value.toDouble());
    case QMetaType::Float:
        return tagged("float", static_cast<double>(value.toFloat()));
    case QMetaType::QDateTime:
        return tagged("date", value.toDateTime().toUTC().toString(Qt::ISODateWithMs));
    case QMetaType::QByteArray:
        return tagged("data", QString::fromLatin1(value.toByteArray().toBase64()));
    default:
        return {};
    }
}

QVariant decodeValue(const QJsonObject& o)
{
    const QString type = o.value(typeKey).toString();
    const QJsonValue v = o.value(valueKey);
    if (type == QLatin1String("bool") && v.isBool())
        return v.toBool();
    if (type == QLatin1String("string") && v.isString())
        return v.toString();
    if (type == QLatin1String("integer") && v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        return ok ? QVariant(n) : QVariant();
    }
    if (type == QLatin1String("double") && v.isDouble())
        return v.toDouble();
    if (type == QLatin1String("float") && v.isDouble())
        return static_cast<float>(v.toDouble());
    if (type == QLatin1String("date") && v.isString()) {
        const QDateTime date = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
        return date.isValid() ? QVariant(date) : QVariant();
    }
    if (type == QLatin1String("data") && v.isString()) {
        auto decoded = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? QVariant(*decoded) : QVariant();
    }
    return {};
}

void printLine(const QString& line)
{
    QTextStream(stdout) << line << Qt::endl;
}

} // namespace

UserDefaults::UserDefaults(QString filePath, QObject* parent) : QObject(parent), m_filePath(std::move(filePath))
{
    load();
}

UserDefaults& UserDefaults::shared()
{
    return SharedInstance<UserDefaults>::get();
}

QString UserDefaults::defaultFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("settings.json"));
}

QVariant UserDefaults::object(const QString& key) const
{
    return m_values.value(key);
}

bool UserDefaults::setObject(const QString& key, const QVariant& value)
{
    if (!isSupported(value))
        return false;
    const auto it = m_values.constFind(key);
    if (it != m_values.cend() && it->metaType() == value.metaType() && *it == value)
        return true;
    m_values.insert(key, value);
    writeFile();
    Q_EMIT valueChanged(key);
    return true;
}

void UserDefaults::removeObject(const QString& key)
{
    if (m_values.remove(key) == 0)
        return;
    writeFile();
    Q_EMIT valueChanged(key);
}

void UserDefaults::load()
{
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        printLine(QStringLiteral("Settings could not be read from %1: %2").arg(m_filePath, file.errorString()));
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // Keep the damaged file for the user instead of overwriting it with the next change.
        const QString aside = m_filePath + QStringLiteral(".damaged");
        QFile::remove(aside);
        QFile::rename(m_filePath, aside);
        printLine(QStringLiteral("Settings file %1 is damaged; it was moved to %2 and defaults are used.")
                      .arg(m_filePath, aside));
        return;
    }
    const QJsonObject values = document.object().value(QStringLiteral("values")).toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QVariant value = decodeValue(it.value().toObject());
        if (value.isValid())
            m_values.insert(it.key(), value);
    }
}

void UserDefaults::writeFile()
{
    QJsonObject values;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        values.insert(it.key(), encodeValue(it.value()));
    const QJsonObject root{{QStringLiteral("format"), QStringLiteral("quorvelin-defaults")},
                           {QStringLiteral("version"), 1},
                           {QStringLiteral("values"), values}};

    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QSaveFile file(m_filePath);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
        if (file.commit()) {
            m_lastWriteError.reset();
            return;
        }
    }
    m_lastWriteError = file.errorString();
    printLine(QStringLiteral("Settings could not be written to %1: %2").arg(m_filePath, file.errorString()));
}
