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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// How many damaged files are kept beside the settings file before the next one is left in place.
constexpr int maxSetAsideCopies = 1000;

// Renames, but never over another file: false with errno EEXIST when the name is taken. A plain
// rename, as QFile::rename would fall back to copying the content, reading a FIFO for ever.
bool moveUnlessTaken(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system that cannot rename without replacing: the name is looked at first.
    struct stat taken = {};
    if (::lstat(to.constData(), &taken) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.constData(), to.constData()) == 0;
}

// The bytes in place of the file, whole, or why not, with the file left as it was. QSaveFile's
// commit() alone reports success after its buffered write failed (a full disk left an empty
// settings file in place of the old one): the bytes are written straight to the new file, brought
// to the disk and measured before it takes the old one's place, and each step's error is the
// system's own ("No space left on device", "File too large").
std::optional<QString> replaceFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    const int handle = file.handle();
    std::optional<QString> failure;
    for (qsizetype done = 0; done < bytes.size() && !failure;) {
        const ssize_t written = ::write(handle, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (written > 0)
            done += written;
        else if (written == 0 || errno != EINTR)
            failure = qt_error_string(written == 0 ? EIO : errno);
    }
    // Some file systems only find out that they are full when the data reaches the disk.
    struct stat landed = {};
    if (!failure && (::fsync(handle) != 0 || ::fstat(handle, &landed) != 0))
        failure = qt_error_string(errno);
    else if (!failure && landed.st_size != bytes.size())
        failure = QStringLiteral("%1 of %2 bytes were written").arg(landed.st_size).arg(bytes.size());
    if (failure) {
        // The new file is thrown away, never put in the old one's place.
        file.cancelWriting();
        return failure;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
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
    // Kept for the user instead of being overwritten with the next change; each file set aside
    // keeps a name of its own, so that a second damaged file never takes the place of the first.
    const QByteArray from = QFile::encodeName(m_filePath);
    QString aside;
    int reason = EEXIST;
    for (int number = 1; number <= maxSetAsideCopies && reason == EEXIST; ++number) {
        const QString candidate =
            m_filePath + QStringLiteral(".damaged") + (number == 1 ? QString() : QStringLiteral("-%1").arg(number));
        if (moveUnlessTaken(from, QFile::encodeName(candidate))) {
            aside = candidate;
            break;
        }
        reason = errno;
    }
    if (!aside.isEmpty()) {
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
    const std::optional<QString> failure = replaceFile(m_filePath, QJsonDocument(root).toJson(QJsonDocument::Indented));
    if (failure) {
        qCWarning(lcStore).noquote()
            << QStringLiteral("Settings could not be written to %1: %2").arg(m_filePath, *failure);
    }
    setLastWriteError(failure);
}

void UserDefaults::setLastWriteError(const std::optional<QString>& error)
{
    if (error == m_lastWriteError)
        return;
    m_lastWriteError = error;
    Q_EMIT lastWriteErrorChanged();
}
