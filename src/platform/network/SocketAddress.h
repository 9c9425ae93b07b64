#pragma once
// Socket addresses as byte strings in the portable layout: length byte (16 or 28), family
// byte (2 IPv4, 30 IPv6), port in network order, then the address.
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"

namespace platform {

class SocketAddress {
public:
    static constexpr uint8_t kFamilyIPv4 = 2;
    static constexpr uint8_t kFamilyIPv6 = 30;

    static Bytes fromSockaddr(const sockaddr* address);
    // False when the bytes are not one of the two forms.
    static bool toSockaddr(const Bytes& address, sockaddr_storage& storage, socklen_t& length);
    static Bytes ipv4(const std::string& host, uint16_t port);  // host as numeric text
    static Bytes ipv6(const std::string& host, uint16_t port);
    static bool isIPv4(const Bytes& address) { return address.size() == 16 && address[1] == kFamilyIPv4; }
    static bool isIPv6(const Bytes& address) { return address.size() == 28 && address[1] == kFamilyIPv6; }
    static std::optional<std::string> host(const Bytes& address);
    static uint16_t port(const Bytes& address);
    static Bytes withPort(Bytes address, uint16_t port);
    // The peer or local address of a descriptor; empty on failure.
    static Bytes peerOf(int fd);
    static Bytes localOf(int fd);
};

}  // namespace platform
