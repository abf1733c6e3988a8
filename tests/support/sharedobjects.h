#pragma once

#include "store/sharedinstance.h"

#include <memory>
#include <utility>
#include <vector>

// Long-lived objects a test makes and registers for the code under test that reaches them through
// shared(), as the program's owner does: they go in the reverse order of their making, when the
// holder goes (before the application object, when the holder is made after it).
class SharedObjects
{
public:
    SharedObjects() = default;
    ~SharedObjects()
    {
        while (!m_owned.empty())
            m_owned.pop_back();
    }
    SharedObjects(const SharedObjects&) = delete;
    SharedObjects& operator=(const SharedObjects&) = delete;

    template <typename T, typename... Args> T& make(Args&&... args)
    {
        auto owned = std::make_unique<Owned<T>>(std::forward<Args>(args)...);
        T& object = owned->object;
        m_owned.push_back(std::move(owned));
        return object;
    }

    // Registers an object the test owns itself, for as long as the holder lives.
    template <typename T> void add(T& object) { m_owned.push_back(std::make_unique<Registered<T>>(object)); }

private:
    struct OwnedBase
    {
        virtual ~OwnedBase() = default;
    };
    template <typename T> struct Owned final : OwnedBase
    {
        template <typename... Args> explicit Owned(Args&&... args) : object(std::forward<Args>(args)...) {}
        T object;
        SharedInstance<T> registration{object};
    };
    template <typename T> struct Registered final : OwnedBase
    {
        explicit Registered(T& object) : registration(object) {}
        SharedInstance<T> registration;
    };

    std::vector<std::unique_ptr<OwnedBase>> m_owned;
};
