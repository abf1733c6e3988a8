/*
 * Defines the logging category that the settings code logs under.
 */
#include "settings/settingslog.h"

// Debug messages stay off by default; info and above show.
Q_LOGGING_CATEGORY(lcSettings, "quorvelin.settings", QtInfoMsg)
