/*
 * Defines web mode's logging category, which shows info messages and above by default.
 */
#include "webmode/webmodelog.h"

Q_LOGGING_CATEGORY(lcWebmode, "quorvelin.webmode", QtInfoMsg)
