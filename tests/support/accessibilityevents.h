#pragma once

#include <QAccessible>
#include <QList>
#include <QString>
#include <QStringList>

// What a screen reader is told, heard inside the process: every accessibility event, with the
// role and name its object had when the event was sent (a reader asks at once; what the object
// says later may differ). Qt's accessibility is on while a recorder lives, and the platform's
// bridge hears nothing meanwhile. One recorder at a time.
class AccessibilityEvents
{
public:
    struct Event
    {
        QAccessible::Event type;
        QAccessible::Role role;
        QString name;
        QAccessible::Id object = 0; // the object as the reader knows it
    };

    AccessibilityEvents() : m_wasActive(QAccessible::isActive())
    {
        current() = this;
        QAccessible::installUpdateHandler(&record);
        QAccessible::setActive(true);
    }
    ~AccessibilityEvents()
    {
        QAccessible::installUpdateHandler(nullptr);
        QAccessible::setActive(m_wasActive);
        current() = nullptr;
    }
    AccessibilityEvents(const AccessibilityEvents&) = delete;
    AccessibilityEvents& operator=(const AccessibilityEvents&) = delete;

    // The names of the objects of the events of `type` whose object has `role`, in order.
    [[nodiscard]] QStringList heard(QAccessible::Event type, QAccessible::Role role) const
    {
        QStringList names;
        for (const Event& event : m_events) {
            if (event.type == type && event.role == role)
                names.append(event.name);
        }
        return names;
    }
    [[nodiscard]] const QList<Event>& events() const { return m_events; }
    void clear() { m_events.clear(); }

private:
    static AccessibilityEvents*& current()
    {
        static AccessibilityEvents* recorder = nullptr;
        return recorder;
    }
    static void record(QAccessibleEvent* event)
    {
        AccessibilityEvents* recorder = current();
        // An object on its way out has nothing left to say.
        if (!recorder || event->type() == QAccessible::ObjectDestroyed)
            return;
        QAccessibleInterface* object = event->accessibleInterface();
        if (!object || !object->isValid())
            return;
        recorder->m_events.append(
            {event->type(), object->role(), object->text(QAccessible::Name), QAccessible::uniqueId(object)});
    }

    QList<Event> m_events;
    bool m_wasActive = false;
};
