/*
 * The run panels' logging category, which shows info and above by default.
 */
#include "panels/panelslog.h"

Q_LOGGING_CATEGORY(lcPanels, "quorvelin.panels", QtInfoMsg)
