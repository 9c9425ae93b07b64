/*
 * Converts between the system's sockaddr structures and the portable byte form, and reads or edits
 * fields of that form. Text and descriptor look-ups first fill a system structure and then go
 * through fromSockaddr(), so the byte layout is written in one place. Failures show as empty
 * bytes, false, nothing or port 0, depending on the return type.
 */
#include "platform/network/SocketAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace platform {

// The pointer must not be null. Families other than IPv4 and IPv6, such as Unix-domain sockets,
// give empty bytes.
Bytes SocketAddress::fromSockaddr(const sockaddr* address) {
    Bytes out;
    if (address->sa_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(address);
        out.assign(16, 0);
        out[0] = 16;
        // The layout's own family number is stored because the system's constant can differ:
        // AF_INET6 is 10 on Linux but 30 here.
        out[1] = kFamilyIPv4;
        // Copied without swapping, as both sides keep network order: port 8080 (0x1F90) becomes
        // bytes 31 and 144.
        std::memcpy(out.data() + 2, &in->sin_port, 2);
        std::memcpy(out.data() + 4, &in->sin_addr, 4);
    } else if (address->sa_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        out.assign(28, 0);
        out[0] = 28;
        out[1] = kFamilyIPv6;
        std::memcpy(out.data() + 2, &in6->sin6_port, 2);
        std::memcpy(out.data() + 4, &in6->sin6_flowinfo, 4);
        std::memcpy(out.data() + 8, &in6->sin6_addr, 16);
        std::memcpy(out.data() + 24, &in6->sin6_scope_id, 4);
    }
    return out;
}

bool SocketAddress::toSockaddr(const Bytes& address, sockaddr_storage& storage, socklen_t& length) {
    // Clearing first leaves the padding and unset fields zero. On failure the storage is zeroed
    // but length is left as it was.
    std::memset(&storage, 0, sizeof storage);
    if (isIPv4(address)) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        std::memcpy(&in->sin_port, address.data() + 2, 2);
        std::memcpy(&in->sin_addr, address.data() + 4, 4);
        length = sizeof(sockaddr_in);
        return true;
    }
    if (isIPv6(address)) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        std::memcpy(&in6->sin6_port, address.data() + 2, 2);
        std::memcpy(&in6->sin6_flowinfo, address.data() + 4, 4);
        std::memcpy(&in6->sin6_addr, address.data() + 8, 16);
        std::memcpy(&in6->sin6_scope_id, address.data() + 24, 4);
        length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

Bytes SocketAddress::ipv4(const std::string& host, uint16_t port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    // inet_pton takes numeric text only, so a host name such as "localhost" gives empty bytes and
    // no look-up takes place.
    if (inet_pton(AF_INET, host.c_str(), &in.sin_addr) != 1) return {};
    return fromSockaddr(reinterpret_cast<sockaddr*>(&in));
}

Bytes SocketAddress::ipv6(const std::string& host, uint16_t port) {
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(port);
    // The text carries no scope, so a successful result has scope id 0.
    if (inet_pton(AF_INET6, host.c_str(), &in6.sin6_addr) != 1) return {};
    return fromSockaddr(reinterpret_cast<sockaddr*>(&in6));
}

std::optional<std::string> SocketAddress::host(const Bytes& address) {
    char text[INET6_ADDRSTRLEN] = {0};
    if (isIPv4(address)) {
        if (!inet_ntop(AF_INET, address.data() + 4, text, INET_ADDRSTRLEN)) return std::nullopt;
    } else if (isIPv6(address)) {
        if (!inet_ntop(AF_INET6, address.data() + 8, text, INET6_ADDRSTRLEN)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    return std::string(text);
}

uint16_t SocketAddress::port(const Bytes& address) {
    if (!isIPv4(address) && !isIPv6(address)) return 0;
    // Joins the bytes high first: 31 << 8 | 144 is 8080.
    return static_cast<uint16_t>(address[2] << 8 | address[3]);
}

Bytes SocketAddress::withPort(Bytes address, uint16_t port) {
    // Only the size is checked, enough to keep both writes in bounds; shorter input, including
    // empty, comes back unchanged.
    if (address.size() >= 4) {
        address[2] = static_cast<uint8_t>(port >> 8);
        address[3] = static_cast<uint8_t>(port & 0xFF);
    }
    return address;
}

Bytes SocketAddress::peerOf(int fd) {
    // sockaddr_storage is large enough for either family, and the call overwrites length with the
    // size it filled in.
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return {};
    return fromSockaddr(reinterpret_cast<sockaddr*>(&storage));
}

Bytes SocketAddress::localOf(int fd) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return {};
    return fromSockaddr(reinterpret_cast<sockaddr*>(&storage));
}

}  // namespace platform
