#include "shell/sharedmemorybuffers.h"

#include "platform/desktopstate.h"

#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QtGlobal>

#include <cstring>

namespace {

constexpr char integrationVariable[] = "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION";
// No integration of that name exists, so Qt loads none.
constexpr char noIntegration[] = "none";

QLoggingCategory::CategoryFilter previousFilter = nullptr;

// Qt warns that it found no integration of that name: that is what was asked for.
void withoutWaylandWarnings(QLoggingCategory* category)
{
    if (previousFilter)
        previousFilter(category);
    if (std::strcmp(category->categoryName(), "qt.qpa.wayland") == 0)
        category->setEnabled(QtWarningMsg, false);
}

} // namespace

SharedMemoryBuffers::SharedMemoryBuffers()
{
    if (qEnvironmentVariableIsSet(integrationVariable))
        return;
    m_asked = qputenv(integrationVariable, noIntegration);
}

void SharedMemoryBuffers::settle()
{
    if (!m_asked)
        return;
    m_asked = false;
    if (waylandSession()) {
        // Qt reads the variable the first time it is asked about GL, which would otherwise be when
        // the first window is made.
        previousFilter = QLoggingCategory::installFilter(&withoutWaylandWarnings);
        (void)QOpenGLContext::supportsThreadedOpenGL();
        QLoggingCategory::installFilter(previousFilter);
        previousFilter = nullptr;
    }
    qunsetenv(integrationVariable);
}
