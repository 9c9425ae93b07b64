// The data and file input streams and the memory and file output streams.
#include <algorithm>
#include <mutex>

#include "platform/network/ByteInputStream.h"
#include "platform/network/ByteOutputStream.h"

namespace platform {

namespace {

// Every failure made here has the same domain and code; only the description tells them apart.
Error streamFailure(const std::string& description) {
    return Error{"NSPOSIXErrorDomain", 2, description, {}};
}

// Reads from bytes it owns. It keeps the default openSource, so opening cannot fail.
class DataInputStream : public ByteInputStream {
public:
    explicit DataInputStream(Bytes data) : data_(std::move(data)) {}

private:
    long readSource(uint8_t* buffer, size_t maxLength) override {
        // offset_ never passes the size, so the subtraction cannot wrap. With 10 bytes and an
        // offset of 8, a request for 4 copies 2; the next copies 0, which read() takes as the end.
        size_t count = std::min(maxLength, data_.size() - offset_);
        std::copy_n(data_.begin() + static_cast<long>(offset_), count, buffer);
        offset_ += count;
        return static_cast<long>(count);
    }
    Bytes data_;
    size_t offset_ = 0;
};

// Keeps only the path until open(), so a missing file shows as an error status there and not in
// withFile.
class FileInputStream : public ByteInputStream {
public:
    explicit FileInputStream(std::filesystem::path path) : path_(std::move(path)) {}

private:
    bool openSource() override {
        file_.open(path_, std::ios::binary);
        return file_.is_open();
    }
    long readSource(uint8_t* buffer, size_t maxLength) override {
        file_.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(maxLength));
        // A short read at the end of the file sets the eof and fail bits but not the bad bit. The
        // bytes that did arrive are therefore still returned, and the following read gives 0.
        if (file_.bad()) return -1;
        return static_cast<long>(file_.gcount());
    }
    std::filesystem::path path_;
    std::ifstream file_;
};

class MemoryOutputStream : public ByteOutputStream {
public:
    long write(const uint8_t* buffer, size_t length) override {
        // A write before open() or after close() is refused without changing the status or
        // recording an error.
        if (status_ != StreamStatus::Open) return -1;
        std::lock_guard lock(mutex_);
        data_.insert(data_.end(), buffer, buffer + length);
        return static_cast<long>(length);
    }
    std::optional<Bytes> dataWrittenToMemory() const override {
        std::lock_guard lock(mutex_);
        // Returns a copy made under the lock, so later writes do not alter what the caller holds.
        return data_;
    }
    bool discardWritten() override {
        std::lock_guard lock(mutex_);
        data_.clear();
        return true;
    }

private:
    mutable std::mutex mutex_;
    Bytes data_;
};

// Writes through to a file and keeps its own count of the position. A failed open or write moves
// it to the Error status, after which writes return -1.
class FileOutputStream : public ByteOutputStream {
public:
    FileOutputStream(std::filesystem::path path, bool append) : path_(std::move(path)), append_(append) {}
    void open() override {
        // Only the first call has an effect: opening again must not truncate a file already being
        // written, and a closed stream stays closed.
        if (status_ != StreamStatus::NotOpen) return;
        file_.open(path_, std::ios::binary | (append_ ? std::ios::app : std::ios::trunc));
        if (!file_.is_open()) {
            status_ = StreamStatus::Error;
            error_ = streamFailure("The file could not be opened for writing.");
            return;
        }
        // When appending, the position starts at the existing length: a 100-byte file stands at
        // 120 after a write of 20 bytes.
        offset_ = append_ ? std::filesystem::file_size(path_) : 0;
        status_ = StreamStatus::Open;
    }
    void close() override {
        if (file_.is_open()) file_.close();
        ByteOutputStream::close();
    }
    long write(const uint8_t* buffer, size_t length) override {
        if (status_ != StreamStatus::Open) return -1;
        file_.write(reinterpret_cast<const char*>(buffer), static_cast<std::streamsize>(length));
        // Pushes the buffered bytes out now, so that a failure shows in this call's result and not
        // in a later one.
        file_.flush();
        if (!file_) {
            status_ = StreamStatus::Error;
            error_ = streamFailure("The file could not be written.");
            return -1;
        }
        // Moves only after the write and flush have succeeded, so a failed write is not counted.
        offset_ += length;
        return static_cast<long>(length);
    }
    std::optional<uint64_t> fileCurrentOffset() const override { return offset_; }
    bool discardWritten() override {
        if (status_ != StreamStatus::Open) return false;
        // The file must be closed first, since opening an ofstream that is already open fails.
        // Reopening with trunc then empties it.
        file_.close();
        file_.open(path_, std::ios::binary | std::ios::trunc);
        if (!file_.is_open()) {
            status_ = StreamStatus::Error;
            error_ = streamFailure("The file could not be opened for writing.");
            return false;
        }
        offset_ = 0;
        return true;
    }

private:
    std::filesystem::path path_;
    bool append_;
    std::ofstream file_;
    uint64_t offset_ = 0;
};

}  // namespace

std::shared_ptr<ByteInputStream> ByteInputStream::withData(Bytes data) {
    return std::make_shared<DataInputStream>(std::move(data));
}

std::shared_ptr<ByteInputStream> ByteInputStream::withFile(const std::filesystem::path& path) {
    return std::make_shared<FileInputStream>(path);
}

// Works once, from NotOpen; openSource is the hook through which a derived stream can refuse.
void ByteInputStream::open() {
    if (status_ != StreamStatus::NotOpen) return;
    if (!openSource()) {
        status_ = StreamStatus::Error;
        error_ = streamFailure("The file could not be opened for reading.");
        return;
    }
    status_ = StreamStatus::Open;
}

void ByteInputStream::close() {
    // An error outlasts closing, so a caller can still read it from the status afterwards.
    if (status_ != StreamStatus::Error) status_ = StreamStatus::Closed;
}

long ByteInputStream::read(uint8_t* buffer, size_t maxLength) {
    // The end and a closed stream read as 0, while a stream not yet opened or in error gives -1.
    if (status_ == StreamStatus::AtEnd || status_ == StreamStatus::Closed) return 0;
    if (status_ != StreamStatus::Open) return -1;
    long count = readSource(buffer, maxLength);
    if (count < 0) {
        status_ = StreamStatus::Error;
        error_ = streamFailure("The stream could not be read.");
        return -1;
    }
    // The end is noticed only by a read that brings nothing, so the read that takes the last byte
    // leaves the stream open. A request for 0 bytes proves nothing and must not end it.
    if (count == 0 && maxLength > 0) status_ = StreamStatus::AtEnd;
    return count;
}

bool ByteInputStream::hasBytesAvailable() const {
    // True means that a read is worth trying; it may still return 0.
    return status_ == StreamStatus::Open;
}

std::shared_ptr<ByteOutputStream> ByteOutputStream::toMemory() {
    return std::shared_ptr<ByteOutputStream>(new MemoryOutputStream());
}

std::shared_ptr<ByteOutputStream> ByteOutputStream::toFile(const std::filesystem::path& path, bool append) {
    return std::make_shared<FileOutputStream>(path, append);
}

void ByteOutputStream::open() {
    if (status_ == StreamStatus::NotOpen) status_ = StreamStatus::Open;
}

void ByteOutputStream::close() {
    if (status_ != StreamStatus::Error) status_ = StreamStatus::Closed;
}

// The base has nowhere to put bytes, so derived streams must override this.
long ByteOutputStream::write(const uint8_t*, size_t) { return -1; }

bool ByteOutputStream::hasSpaceAvailable() const {
    return status_ == StreamStatus::Open;
}

}  // namespace platform
