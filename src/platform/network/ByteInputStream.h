#pragma once
// Input streams of bytes read by polling: over a byte string or over a file. Request
// bodies that are produced while they are sent derive from it.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Error.h"
#include "platform/network/SocketStreamTypes.h"

namespace platform {

class ByteInputStream {
public:
    static std::shared_ptr<ByteInputStream> withData(Bytes data);
    static std::shared_ptr<ByteInputStream> withFile(const std::filesystem::path& path);

    virtual ~ByteInputStream() = default;
    virtual void open();
    virtual void close();
    // The count of bytes placed in the buffer, 0 at the end, -1 on an error.
    virtual long read(uint8_t* buffer, size_t maxLength);
    virtual bool hasBytesAvailable() const;
    virtual StreamStatus streamStatus() const { return status_; }
    virtual std::optional<Error> streamError() const { return error_; }

protected:
    ByteInputStream() = default;
    StreamStatus status_ = StreamStatus::NotOpen;
    std::optional<Error> error_;

private:
    virtual long readSource(uint8_t*, size_t) { return 0; }
    virtual bool openSource() { return true; }
};

}  // namespace platform
