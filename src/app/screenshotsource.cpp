/*
 * Keeps one process-wide screenshot source in a function-local static; install replaces it, and
 * installed returns it, empty until something is installed.
 */
#include "app/screenshotsource.h"

namespace {
std::shared_ptr<ScreenshotSource>& slot()
{
    static std::shared_ptr<ScreenshotSource> source;
    return source;
}
} // namespace

std::shared_ptr<ScreenshotSource> ScreenshotSource::installed()
{
    return slot();
}

void ScreenshotSource::install(std::shared_ptr<ScreenshotSource> source)
{
    slot() = std::move(source);
}
