#pragma once

#include <QString>
#include <QUrl>

// Where the program may send or read something of its own (usage signals, the update feed):
// https anywhere, plain http only to this machine, where nothing crosses the network in the clear.
bool isHttpsOrLoopbackHttp(const QUrl& url);

// Whether the host is an address of this machine's loopback interface (127.0.0.0/8, ::1, or an
// IPv4 loopback address written as IPv6). Host names, "localhost" among them, are not addresses.
bool isLoopbackAddress(const QString& host);
