#pragma once

#include <QString>

// Messages for the user that show outside our windows.
class UserNotifier
{
public:
    virtual ~UserNotifier() = default;
    virtual void notify(const QString& title, const QString& body) = 0;

protected:
    UserNotifier() = default;
    UserNotifier(const UserNotifier&) = default;
    UserNotifier& operator=(const UserNotifier&) = default;
};
