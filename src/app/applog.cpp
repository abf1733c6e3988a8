/*
 * Defines the app's logging category; debug messages are off unless enabled.
 */
#include "app/applog.h"

Q_LOGGING_CATEGORY(lcApp, "quorvelin.app", QtInfoMsg)
