/*
 * Defines the lcThemes logging category, showing info messages and above by default.
 */
#include "themes/themeslog.h"

Q_LOGGING_CATEGORY(lcThemes, "quorvelin.themes", QtInfoMsg)
