#pragma once

#include <QtGlobal>

// The one instance of a long-lived object, reached through its class's shared(). Whoever owns the
// object (the application's owner in main(), a fixture in a test) registers it for as long as it
// lives; shared() never makes one on its own, so no instance outlives its owner or the
// application object.
template <typename T> class SharedInstance
{
public:
    explicit SharedInstance(T& instance) : m_previous(s_instance) { s_instance = &instance; }
    ~SharedInstance() { s_instance = m_previous; }
    SharedInstance(const SharedInstance&) = delete;
    SharedInstance& operator=(const SharedInstance&) = delete;

    // The registered instance; calling it with none registered is a programming error.
    static T& get()
    {
        if (s_instance == nullptr)
            qFatal("%s: no instance registered", Q_FUNC_INFO);
        return *s_instance;
    }
    // The registered instance, or null.
    static T* find() { return s_instance; }

private:
    T* m_previous;
    static inline T* s_instance = nullptr;
};
