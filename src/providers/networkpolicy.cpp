/*
 * Decides whether a URL is https, or plain http aimed at this machine, using the C library's
 * address parsers. The literal name localhost is accepted by name; any other host must parse as an
 * IPv4 loopback address first or an IPv6 one second.
 */
#include "providers/networkpolicy.h"

#include <arpa/inet.h>
#include <array>
#include <cstring>

bool isLoopbackAddress(const QString& host)
{
    // The C library reads addresses as QtNetwork does, without loading it for one comparison.
    const QByteArray text = host.toLatin1();
    // Hosts outside Latin-1 fail the round-trip comparison. Spaces are refused because inet_aton
    // ignores what follows one.
    if (text.isEmpty() || text.contains(' ') || host != QString::fromLatin1(text))
        return false;
    in_addr v4{};
    // inet_aton also takes short forms, so "127.1" counts as loopback; only the top octet is
    // checked.
    if (inet_aton(text.constData(), &v4) != 0)
        return (ntohl(v4.s_addr) >> 24) == 127;
    std::array<unsigned char, 16> v6{};
    if (inet_pton(AF_INET6, text.constData(), v6.data()) != 1)
        return false;
    static constexpr std::array<unsigned char, 16> loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr std::array<unsigned char, 12> mappedV4{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    // A v4-mapped address ::ffff:127.x.x.x counts as loopback too.
    return v6 == loopback || (std::memcmp(v6.data(), mappedV4.data(), mappedV4.size()) == 0 && v6[12] == 127);
}

bool isHttpsOrLoopbackHttp(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") &&
           (url.host() == QLatin1String("localhost") || isLoopbackAddress(url.host()));
}
