#pragma once

#include <QUrl>

// Where the program may send or read something of its own (usage signals, the update feed):
// https anywhere, plain http only to this machine, where nothing crosses the network in the clear.
bool isHttpsOrLoopbackHttp(const QUrl& url);
