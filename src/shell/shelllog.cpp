/*
 * Defines the shell's logging category, with info messages and above enabled.
 */
#include "shell/shelllog.h"

Q_LOGGING_CATEGORY(lcShell, "quorvelin.shell", QtInfoMsg)
