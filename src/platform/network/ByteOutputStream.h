#pragma once
// Output streams of bytes: into memory (the bytes can be taken afterwards) or into a file.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Error.h"
#include "platform/network/ByteInputStream.h"

namespace platform {

class ByteOutputStream {
public:
    static std::shared_ptr<ByteOutputStream> toMemory();
    static std::shared_ptr<ByteOutputStream> toFile(const std::filesystem::path& path, bool append);

    virtual ~ByteOutputStream() = default;
    virtual void open();
    virtual void close();
    // The count of bytes taken, -1 on an error.
    virtual long write(const uint8_t* buffer, size_t length);
    virtual bool hasSpaceAvailable() const;
    StreamStatus streamStatus() const { return status_; }
    std::optional<Error> streamError() const { return error_; }

    // What a memory stream holds (nothing for a file stream).
    virtual std::optional<Bytes> dataWrittenToMemory() const { return std::nullopt; }
    // Drops every byte written so far, so that writing starts over; false where the stream
    // cannot do that.
    virtual bool discardWritten() { return false; }
    // Where a file stream stands (nothing for a memory stream).
    virtual std::optional<uint64_t> fileCurrentOffset() const { return std::nullopt; }

protected:
    ByteOutputStream() = default;
    StreamStatus status_ = StreamStatus::NotOpen;
    std::optional<Error> error_;
};

}  // namespace platform
