// GLib's headers first: they use names that Qt's headers would otherwise shadow.
#include "platform/accessibilityreader.h"

#include "store/sharedinstance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPromise>

#include <atspi/atspi.h>
#include <memory>
#include <vector>

namespace {

// Owns one GObject reference.
struct GObjectDeleter
{
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using GRef = std::unique_ptr<T, GObjectDeleter>;

// Bounds one search for the focused element in a large tree (browsers, office documents).
constexpr int maxVisitedNodes = 4000;
constexpr int searchBudgetMs = 400;

bool hasState(AtspiAccessible* accessible, AtspiStateType state)
{
    GRef<AtspiStateSet> set(atspi_accessible_get_state_set(accessible));
    return set && atspi_state_set_contains(set.get(), state);
}

void clearError(GError*& error)
{
    if (error) {
        g_error_free(error);
        error = nullptr;
    }
}

} // namespace

class AccessibilityWorker : public QObject
{
public:
    AccessibilityWorker() = default;
    ~AccessibilityWorker() override
    {
        if (m_context)
            g_main_context_unref(m_context);
    }
    AccessibilityWorker(const AccessibilityWorker&) = delete;
    AccessibilityWorker& operator=(const AccessibilityWorker&) = delete;

    AccessibilityReader::Result read()
    {
        if (!ensureInitialized())
            return {};
        QElapsedTimer timer;
        timer.start();
        GRef<AtspiAccessible> focused = findFocused(timer);
        if (!focused)
            return {};
        return readSelection(focused.get());
    }

private:
    bool ensureInitialized()
    {
        if (!m_initialized) {
            // 0: started now; 1: was already running (in this process) - both are usable.
            const int status = atspi_init();
            m_initialized = status == 0 || status == 1;
            if (m_initialized) {
                atspi_set_timeout(AccessibilityReader::callTimeoutMs, AccessibilityReader::callTimeoutMs);
                // libatspi handles the bus's messages in the GLib context it is given: this thread's
                // own (its Qt event loop runs it), never the main thread's, where its state would be
                // touched from two threads.
                GMainContext* context = g_main_context_get_thread_default();
                if (!context) {
                    m_context = g_main_context_new();
                    context = m_context;
                }
                atspi_set_main_context(context);
            }
        }
        return m_initialized;
    }

    // The element with the focused state inside the active window of another application.
    GRef<AtspiAccessible> findFocused(const QElapsedTimer& timer)
    {
        GError* error = nullptr;
        GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
        if (!desktop)
            return {};
        const gint applications = atspi_accessible_get_child_count(desktop.get(), &error);
        clearError(error);
        const auto ownPid = static_cast<guint>(QCoreApplication::applicationPid());
        for (gint a = 0; a < applications && timer.elapsed() < searchBudgetMs; ++a) {
            GRef<AtspiAccessible> application(atspi_accessible_get_child_at_index(desktop.get(), a, &error));
            clearError(error);
            if (!application)
                continue;
            const guint pid = atspi_accessible_get_process_id(application.get(), &error);
            clearError(error);
            if (pid == ownPid)
                continue;
            const gint windows = atspi_accessible_get_child_count(application.get(), &error);
            clearError(error);
            for (gint w = 0; w < windows && timer.elapsed() < searchBudgetMs; ++w) {
                GRef<AtspiAccessible> window(atspi_accessible_get_child_at_index(application.get(), w, &error));
                clearError(error);
                if (!window || !hasState(window.get(), ATSPI_STATE_ACTIVE))
                    continue;
                int visited = 0;
                if (auto found = searchFocused(std::move(window), timer, visited))
                    return found;
            }
        }
        return {};
    }

    GRef<AtspiAccessible> searchFocused(GRef<AtspiAccessible> root, const QElapsedTimer& timer, int& visited)
    {
        std::vector<GRef<AtspiAccessible>> stack;
        stack.push_back(std::move(root));
        GError* error = nullptr;
        while (!stack.empty() && visited < maxVisitedNodes && timer.elapsed() < searchBudgetMs) {
            GRef<AtspiAccessible> node = std::move(stack.back());
            stack.pop_back();
            ++visited;
            GRef<AtspiStateSet> states(atspi_accessible_get_state_set(node.get()));
            if (!states)
                continue;
            if (atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED))
                return node;
            // Hidden subtrees cannot hold the focus the user is working in.
            if (visited > 1 && !atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING))
                continue;
            const gint children = atspi_accessible_get_child_count(node.get(), &error);
            clearError(error);
            for (gint c = children - 1; c >= 0; --c) {
                GRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(node.get(), c, &error));
                clearError(error);
                if (child)
                    stack.push_back(std::move(child));
            }
        }
        return {};
    }

    static AccessibilityReader::Result readSelection(AtspiAccessible* focused)
    {
        using Outcome = AccessibilityReader::Outcome;
        GError* error = nullptr;
        const AtspiRole role = atspi_accessible_get_role(focused, &error);
        clearError(error);
        if (role == ATSPI_ROLE_PASSWORD_TEXT)
            return {Outcome::passwordField, std::nullopt};
        GRef<AtspiText> text(atspi_accessible_get_text_iface(focused));
        if (!text)
            return {Outcome::noSelection, std::nullopt};
        const gint selections = atspi_text_get_n_selections(text.get(), &error);
        if (error) {
            clearError(error);
            return {};
        }
        if (selections <= 0)
            return {Outcome::noSelection, std::nullopt};
        AtspiRange* range = atspi_text_get_selection(text.get(), 0, &error);
        if (error || !range) {
            clearError(error);
            if (range)
                g_free(range);
            return {};
        }
        const gint start = range->start_offset;
        const gint end = range->end_offset;
        g_free(range);
        if (end <= start)
            return {Outcome::noSelection, std::nullopt};
        gchar* selected = atspi_text_get_text(text.get(), start, end, &error);
        if (error || !selected) {
            clearError(error);
            g_free(selected);
            return {};
        }
        QString result = QString::fromUtf8(selected);
        g_free(selected);
        return {Outcome::selection, result};
    }

    bool m_initialized = false;
    GMainContext* m_context = nullptr; // only without a GLib event loop on this thread
};

AccessibilityReader::AccessibilityReader(QObject* parent) : QObject(parent), m_worker(new AccessibilityWorker)
{
    m_thread.setObjectName(QStringLiteral("Accessibility"));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

AccessibilityReader::~AccessibilityReader()
{
    m_thread.quit();
    m_thread.wait();
}

AccessibilityReader& AccessibilityReader::shared()
{
    return SharedInstance<AccessibilityReader>::get();
}

QFuture<AccessibilityReader::Result> AccessibilityReader::selectedText()
{
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, promise] {
        promise->addResult(worker->read());
        promise->finish();
    });
    return future;
}
