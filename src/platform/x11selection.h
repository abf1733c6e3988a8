#pragma once

#include <QString>

#include <optional>

// Reads the text of the PRIMARY selection over a short-lived X connection of its own, giving up
// after timeoutMs. Safe on any thread, and meant for a worker thread: Qt's clipboard waits up to
// seconds, on the main thread, for an owner that does not answer (a frozen application).
// None: no X server, no owner, no text form, an answer too late, or a transfer in pieces (INCR).
std::optional<QString> readPrimarySelectionText(int timeoutMs);

// Whether the CLIPBOARD selection can be read now: true when it has no owner or its owner answers
// a request for its formats within timeoutMs (and when there is no X server to ask). Meant for a
// worker thread, for the reason above.
bool clipboardOwnerAnswers(int timeoutMs);
