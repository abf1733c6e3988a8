/*
 * Defines the capture logging category; with QtInfoMsg as its threshold, debug lines stay off by
 * default.
 */
#include "platform/platformlog.h"

Q_LOGGING_CATEGORY(lcCapture, "quorvelin.capture", QtInfoMsg)
