/*
 * Defines the store's logging category; info messages and above show by default.
 */
#include "store/storelog.h"

Q_LOGGING_CATEGORY(lcStore, "quorvelin.store", QtInfoMsg)
