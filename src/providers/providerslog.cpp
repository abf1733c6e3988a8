/*
 * Defines the lcProviders logging category, showing info messages and above by default.
 */
#include "providers/providerslog.h"

Q_LOGGING_CATEGORY(lcProviders, "quorvelin.providers", QtInfoMsg)
