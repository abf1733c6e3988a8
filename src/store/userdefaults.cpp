#include "store/userdefaults.h"

#include "store/sharedinstance.h"
#include "store/storelog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>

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

// No settings file comes near this size; a larger one is not read at all.
constexpr qint64 maxFileBytes = 4 * 1024 * 1024;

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
    const QFileInfo info(m_filePath);
    if (!info.exists() && !info.isSymLink())
        return;
    // A FIFO or a link to a device would hold up the start (or never end), and nothing this large
    // is a settings file: refused unread, like a damaged file.
    if (!info.isFile()) {
        setAside(QStringLiteral("is not a regular file"));
        return;
    }
    if (info.size() > maxFileBytes) {
        setAside(QStringLiteral("is larger than a settings file can be"));
        return;
    }
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcStore).noquote()
            << QStringLiteral("Settings could not be read from %1: %2").arg(m_filePath, file.errorString());
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.read(maxFileBytes), &error);
    file.close();
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        setAside(QStringLiteral("is damaged"));
        return;
    }
    // Valid JSON of another shape would be replaced by defaults at the first change: kept too.
    const QJsonValue values = document.object().value(QStringLiteral("values"));
    if (!values.isObject()) {
        setAside(QStringLiteral("is not in the expected form"));
        return;
    }
    const QJsonObject object = values.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QVariant value = decodeValue(it.value().toObject());
        if (value.isValid())
            m_values.insert(it.key(), value);
    }
}

void UserDefaults::setAside(const QString& problem)
{
    // Kept for the user instead of being overwritten with the next change.
    const QString aside = m_filePath + QStringLiteral(".damaged");
    QFile::remove(aside);
    // A plain rename: QFile::rename would fall back to copying the content, reading a FIFO for ever.
    const bool moved = ::rename(QFile::encodeName(m_filePath).constData(), QFile::encodeName(aside).constData()) == 0;
    const int reason = errno;
    if (moved) {
        qCWarning(lcStore).noquote() << QStringLiteral("Settings file %1 %2; it was moved to %3 and defaults are used.")
                                            .arg(m_filePath, problem, aside);
        return;
    }
    qCWarning(lcStore).noquote() << QStringLiteral(
                                        "Settings file %1 %2 and could not be moved aside (%3); defaults are used.")
                                        .arg(m_filePath, problem, qt_error_string(reason));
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
    qCWarning(lcStore).noquote()
        << QStringLiteral("Settings could not be written to %1: %2").arg(m_filePath, file.errorString());
}
