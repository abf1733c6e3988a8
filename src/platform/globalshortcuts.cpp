#include "platform/globalshortcuts.h"

#include "platform/platformlog.h"
#include "platform/portalglobalshortcuts.h"
#include "platform/x11globalshortcuts.h"

#include <QGuiApplication>

namespace {

// Where the desktop offers no global shortcuts at all.
class NoGlobalShortcuts final : public GlobalShortcuts
{
public:
    explicit NoGlobalShortcuts(QObject* parent) : GlobalShortcuts(parent) {}
    [[nodiscard]] bool isAvailable() const override { return false; }
    [[nodiscard]] std::optional<QString> desktopRefusal() const override
    {
        return QStringLiteral("This desktop offers no global shortcuts to programs. Bind keys to \"quorvelin "
                              "--action NAME\" in the desktop's own keyboard settings instead.");
    }

protected:
    std::optional<QString> bind(const QString&, QKeyCombination) override { return desktopRefusal(); }
    void unbind(const QString&) override {}
};

} // namespace

GlobalShortcuts::GlobalShortcuts(QObject* parent) : ShortcutFacility(parent)
{}

GlobalShortcuts::~GlobalShortcuts() = default;

bool GlobalShortcuts::isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

std::unique_ptr<GlobalShortcuts> GlobalShortcuts::create(QObject* parent)
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) {
        auto x11 = std::make_unique<X11GlobalShortcuts>(parent);
        if (x11->isAvailable()) {
            qCDebug(lcCapture) << "Global shortcuts: X11 key grabs";
            return x11;
        }
    }
    if (platform.startsWith(QLatin1String("wayland"))) {
        qCDebug(lcCapture) << "Global shortcuts: the desktop portal, where it offers them";
        return std::make_unique<PortalGlobalShortcuts>(parent);
    }
    qCInfo(lcCapture) << "Global shortcuts: none on platform" << platform;
    return std::make_unique<NoGlobalShortcuts>(parent);
}

std::optional<QString> GlobalShortcuts::setShortcut(const QString& name, const std::optional<QKeySequence>& shortcut)
{
    const auto current = m_bindings.find(name);
    if (!shortcut || shortcut->isEmpty()) {
        m_reported.erase(name);
        if (current != m_bindings.end()) {
            unbind(name);
            m_bindings.erase(current);
        }
        return std::nullopt;
    }

    const QKeyCombination combination = (*shortcut)[0];
    if (current != m_bindings.end() && current->second == combination)
        return std::nullopt;
    if (current != m_bindings.end()) {
        unbind(name);
        m_bindings.erase(current);
    }

    std::optional<QString> reason;
    if (combination.key() == Qt::Key_unknown || isModifierKey(combination.key())) {
        reason = QStringLiteral("A shortcut needs a key besides the modifier keys.");
    } else {
        for (const auto& [other, held] : m_bindings) {
            if (held == combination) {
                reason = QStringLiteral("Another Quorvelin shortcut already uses this key combination.");
                break;
            }
        }
    }
    if (!reason)
        reason = bind(name, combination);
    if (reason) {
        reportFailure(name, combination, *reason);
        return reason;
    }
    m_bindings[name] = combination;
    m_reported.erase(name);
    return std::nullopt;
}

QStringList GlobalShortcuts::names() const
{
    QStringList result;
    for (const auto& [name, combination] : m_bindings)
        result.append(name);
    return result;
}

std::optional<QKeySequence> GlobalShortcuts::shortcut(const QString& name) const
{
    const auto found = m_bindings.find(name);
    if (found == m_bindings.end())
        return std::nullopt;
    return QKeySequence(found->second);
}

void GlobalShortcuts::bindingFailed(const QString& name, const QString& reason)
{
    const auto found = m_bindings.find(name);
    if (found == m_bindings.end())
        return;
    const QKeyCombination combination = found->second;
    m_bindings.erase(found);
    reportFailure(name, combination, reason);
}

void GlobalShortcuts::fire(const QString& name)
{
    if (m_bindings.count(name) == 0)
        return;
    qCDebug(lcCapture) << "Global shortcut" << name;
    Q_EMIT activated(name);
}

void GlobalShortcuts::press(const QString& name)
{
    if (m_bindings.count(name) != 0)
        Q_EMIT pressed(name);
}

void GlobalShortcuts::reportFailure(const QString& name, QKeyCombination combination, const QString& reason)
{
    qCInfo(lcCapture) << "Global shortcut" << name << "not available:" << reason;
    const auto told = m_reported.find(name);
    if (told != m_reported.end() && told->second == combination)
        return;
    m_reported[name] = combination;
    Q_EMIT grabFailed(name, reason);
}
