#pragma once
// How the emulated host's transport behaves on a connection (normal, or one of the faults).

namespace sim {

enum class HostScript {
    Normal,             // answers every request, as many as the client sends on one connection
    SplitAnswer,        // sends each answer in two parts with a pause between them
    CloseAfterAnswer,   // closes the connection right after the first answer
    AcceptThenStall,    // accepts the TCP connection and never starts TLS
    Refuse,             // does not listen: connections are refused
    WrongCertificate,   // presents a different certificate with the same names
    ShortAnswer,        // announces a longer answer than it sends, then closes
    NoAnswer,           // reads the request and never answers
    CloseOnRequest,     // closes the connection as soon as a request has arrived
};

}  // namespace sim
