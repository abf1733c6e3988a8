#pragma once

#include <QLoggingCategory>

// "quorvelin.capture": sizes, durations, roads and error kinds. Lines that carry the user's text, a
// prompt, an answer or a raw reply are debug lines, off unless turned on with
// QT_LOGGING_RULES="quorvelin.capture.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcCapture)
