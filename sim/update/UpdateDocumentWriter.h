#pragma once
// The update document written piece by piece, so that the server can send a crowded document
// as it makes it instead of making all of it before its first byte leaves.
#include <cstddef>
#include <string>
#include <vector>

#include "sim/update/UpdateServer.h"

namespace sim {

class UpdateDocumentWriter {
public:
    // Links in the document start with `linkBase` ("https://host:port").
    UpdateDocumentWriter(std::string linkBase, std::vector<UpdateServer::AppRelease> releases,
                         std::vector<UpdateServer::Firmware> firmware);

    // Appends the document's next parts to `out` until it holds at least `length` bytes or the
    // document has been written whole; appends nothing once it has.
    void writeSome(std::string& out, size_t length);
    bool finished() const { return next_ == partCount(); }
    // The whole (rest of the) document.
    std::string writeAll();

    static std::string appPath(const UpdateServer::AppRelease& release);
    static std::string firmwarePath(const UpdateServer::Firmware& firmware);

private:
    // Parts: the head, one per release, the middle, one per firmware, the tail.
    size_t partCount() const { return releases_.size() + firmware_.size() + 3; }
    void writePart(size_t part, std::string& out) const;
    void writeRelease(const UpdateServer::AppRelease& release, std::string& out) const;
    void writeFirmware(const UpdateServer::Firmware& firmware, std::string& out) const;

    std::string linkBase_;
    std::vector<UpdateServer::AppRelease> releases_;
    std::vector<UpdateServer::Firmware> firmware_;
    size_t next_ = 0;
};

}  // namespace sim
