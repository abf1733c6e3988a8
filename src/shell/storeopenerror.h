#pragma once

#include "store/datacontroller.h"

#include <QString>

// The message shown when the store cannot be opened. A store that is only busy (another program
// holds it locked) is fine: then the user is told to close that program, never to move the file.
QString storeOpenErrorMessage(const QString& file, const StoreError& error);

// Tells the user that the store cannot be opened, in a dialog, and waits for it without blocking
// the event loop: the program still quits on a termination signal. Returns the exit code.
int reportStoreOpenError(const QString& file, const StoreError& error);
