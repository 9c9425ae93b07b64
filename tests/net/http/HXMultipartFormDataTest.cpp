// The multipart body: its wire format, reading in small pieces, lengths, copies and the
// failures of file parts and stream parts.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "net/http/HXStreamingMultipartFormData.h"
#include "platform/foundation/Paths.h"

using namespace pos;
using platform::Bytes;

namespace {

// Reads until a call returns zero or less, so the end of the stream and a failure look alike here;
// a test that cares must ask for streamError. The guard allows 100000 reads at most, so a stream
// that never ends gives a wrong text and not a hung test. With a chunk of 3 that is 300000 bytes.
std::string hXMultipartFormDataReadAll(platform::ByteInputStream& stream, size_t chunk = 4096) {
    std::string out;
    std::vector<uint8_t> buffer(chunk);
    for (int guard = 0; guard < 100000; ++guard) {
        long got = stream.read(buffer.data(), buffer.size());
        if (got <= 0) break;
        // A read may fill less than the buffer, so just the first `got` bytes are taken; the rest
        // is left from an earlier read.
        out.append(reinterpret_cast<char*>(buffer.data()), static_cast<size_t>(got));
    }
    return out;
}

platform::URLRequest postRequest() {
    platform::URLRequest request("http://127.0.0.1/upload");
    request.httpMethod = "POST";
    return request;
}

// A stream that hands out some bytes and then fails.
class FailingStream : public platform::ByteInputStream {
public:
    // The first read of an open stream gives the single byte 'x'; the next one fails. A
    // zero-length read skips the write, since there is no room for the byte, and goes straight to
    // the failure.
    long read(uint8_t* buffer, size_t length) override {
        if (status_ != platform::StreamStatus::Open) return -1;
        if (!gave_ && length > 0) {
            gave_ = true;
            buffer[0] = 'x';
            return 1;
        }
        // Status and error are both set before -1 is returned, so a reader that reacts to the -1
        // finds the reason already there.
        status_ = platform::StreamStatus::Error;
        error_ = platform::Error{"test", 42, "broken stream", {}};
        return -1;
    }
    FailingStream() = default;

private:
    bool gave_ = false;
};

}  // namespace

TEST(HXMultipartFormDataTest, TwoPartsFollowTheWireFormat) {
    HXStreamingMultipartFormData form(postRequest(), 4);
    form.appendPartWithFormData(platform::bytesFromString("value one"), "first");
    form.appendPartWithFileData(platform::bytesFromString("PNGDATA"), "picture", "a.png", "image/png");
    auto request = form.requestByFinalizingMultipartFormData();
    // The expected text is built around the form's own boundary, whose digits the test does not
    // fix.
    const std::string b = form.boundary();

    // 25 is the 9 characters of "Boundary+" and 16 upper-case hexadecimal digits. The search below
    // starts at index 9, just past the prefix.
    ASSERT_EQ(b.size(), 25u);
    EXPECT_EQ(b.rfind("Boundary+", 0), 0u);
    EXPECT_EQ(b.find_first_not_of("0123456789ABCDEF", 9), std::string::npos);
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Type"), "multipart/form-data; boundary=" + b);

    // The first delimiter starts the body without a line break, while later ones begin with one
    // that belongs to the delimiter and not to the part before it. The last delimiter ends in two
    // extra dashes. An empty line separates each part's headers from its bytes.
    std::string expected = "--" + b + "\r\n" + "Content-Disposition: form-data; name=\"first\"\r\n\r\n" + "value one" +
                           "\r\n--" + b + "\r\n" +
                           "Content-Disposition: form-data; name=\"picture\"; filename=\"a.png\"\r\nContent-Type: image/png\r\n\r\n" +
                           "PNGDATA" + "\r\n--" + b + "--\r\n";
    auto stream = request.httpBodyStream;
    ASSERT_TRUE(stream);
    stream->open();
    EXPECT_EQ(hXMultipartFormDataReadAll(*stream), expected);
    // The length covers the delimiters and header blocks as well as the part data.
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Length"), std::to_string(expected.size()));
}

TEST(HXMultipartFormDataTest, SmallBuffersReceiveEveryPieceInOrder) {
    HXStreamingMultipartFormData form(postRequest(), 4);
    // With no data, the header line's break, the empty line and the break that opens the next
    // delimiter follow each other directly, which gives the three line breaks in a row searched
    // for below.
    form.appendPartWithFormData(Bytes{}, "empty");
    form.appendPartWithHeaders({{"X-One", "1"}, {"X-Two", "2"}}, platform::bytesFromString("body"));
    auto request = form.requestByFinalizingMultipartFormData();
    // Reading uses a stream up, so a copy is needed to read the same body a second time. The
    // static cast relies on the form having installed an HXMultipartBodyStream.
    auto copy = std::static_pointer_cast<HXMultipartBodyStream>(request.httpBodyStream)->copy();
    request.httpBodyStream->open();
    copy->open();
    std::string whole = hXMultipartFormDataReadAll(*request.httpBodyStream);
    // Three bytes are fewer than a delimiter, a header line or the word "body" takes, so those
    // pieces are split over several reads.
    std::string piecewise = hXMultipartFormDataReadAll(*copy, 3);
    EXPECT_EQ(piecewise, whole);
    // The empty part still has its delimiter and header block.
    EXPECT_NE(whole.find("name=\"empty\"\r\n\r\n\r\n--"), std::string::npos);
    EXPECT_NE(whole.find("X-One: 1\r\nX-Two: 2\r\n\r\nbody"), std::string::npos);
    EXPECT_EQ(std::to_string(whole.size()), request.valueForHTTPHeaderField("Content-Length"));
}

// Without a part there is no body to describe, so finalizing must not leave a multipart type or a
// length of zero behind.
TEST(HXMultipartFormDataTest, NothingAppendedLeavesTheRequestUnchanged) {
    HXStreamingMultipartFormData form(postRequest(), 4);
    auto request = form.requestByFinalizingMultipartFormData();
    EXPECT_FALSE(request.httpBodyStream);
    EXPECT_FALSE(request.valueForHTTPHeaderField("Content-Type"));
    EXPECT_FALSE(request.valueForHTTPHeaderField("Content-Length"));
}

TEST(HXMultipartFormDataTest, StreamReadsNothingBeforeOpenOrAfterClose) {
    HXStreamingMultipartFormData form(postRequest(), 4);
    form.appendPartWithFormData(platform::bytesFromString("v"), "k");
    auto stream = form.bodyStream();
    uint8_t buffer[64];
    // An unopened stream answers 0, the same as at its end, and not -1. Forgetting open()
    // therefore looks like an empty body.
    EXPECT_EQ(stream->read(buffer, sizeof buffer), 0);
    stream->open();
    EXPECT_TRUE(stream->hasBytesAvailable());
    stream->close();
    EXPECT_FALSE(stream->hasBytesAvailable());
    EXPECT_EQ(stream->read(buffer, sizeof buffer), 0);
}

TEST(HXMultipartFormDataTest, FileURLPartsAreOctetStreamsNamedAfterTheFile) {
    auto path = platform::Paths::tmp() / "report.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the form looks at it.
    std::ofstream(path) << "{\"a\":1}";
    HXStreamingMultipartFormData form(postRequest(), 4);
    HXErrorPtr error;
    ASSERT_TRUE(form.appendPartWithFileURL("file://" + path.string(), "doc", &error));
    auto request = form.requestByFinalizingMultipartFormData();
    request.httpBodyStream->open();
    std::string body = hXMultipartFormDataReadAll(*request.httpBodyStream);
    // The part's file name is the last component of the path. The type stays
    // application/octet-stream although the name ends in .json.
    EXPECT_NE(body.find("name=\"doc\"; filename=\"report.json\"\r\nContent-Type: application/octet-stream\r\n\r\n{\"a\":1}"),
              std::string::npos);
    EXPECT_EQ(std::to_string(body.size()), request.valueForHTTPHeaderField("Content-Length"));
}

TEST(HXMultipartFormDataTest, FileURLFailuresAppendNothing) {
    struct Case {
        std::string url;
        std::string reason;
    };
    for (const Case& c : {Case{"http://127.0.0.1/a.txt", "Expected URL to be a file URL"},
                          Case{"file:///no/such/file.txt", "File URL not reachable."}}) {
        // A fresh form for each case, so the emptiness check at the end speaks of that one
        // failure.
        HXStreamingMultipartFormData form(postRequest(), 4);
        HXErrorPtr error;
        EXPECT_FALSE(form.appendPartWithFileURL(c.url, "f", &error)) << c.url;
        ASSERT_TRUE(error) << c.url;
        EXPECT_EQ(error->domain, HXNetworkErrorDomain);
        EXPECT_EQ(error->code, -1000);
        EXPECT_EQ(error->failureReason, c.reason);
        EXPECT_TRUE(form.bodyStream()->isEmpty());
    }
}

TEST(HXMultipartFormDataTest, CopiedStreamGivesTheSameBytesUnthrottled) {
    HXStreamingMultipartFormData form(postRequest(), 4);
    form.appendPartWithFormData(platform::bytesFromString("one"), "a");
    form.appendPartWithFormData(platform::bytesFromString("two"), "b");
    // Sets packets of one byte with no delay, so the original is throttled without slowing the
    // test. The copy must start with the unlimited packet size and still give the same bytes.
    form.throttleBandwidthWithPacketSize(1, 0.0);
    auto stream = form.bodyStream();
    auto copy = stream->copy();
    EXPECT_EQ(copy->numberOfBytesInPacket, static_cast<uint64_t>(INT64_MAX));
    EXPECT_EQ(copy->delay, 0);
    stream->open();
    copy->open();
    EXPECT_EQ(hXMultipartFormDataReadAll(*copy), hXMultipartFormDataReadAll(*stream));
}

TEST(HXMultipartFormDataTest, CopyOfAStreamPartReadsTheSameStreamObject) {
    auto shared = platform::ByteInputStream::withData(platform::bytesFromString("abcdef"));
    HXStreamingMultipartFormData form(postRequest(), 4);
    // The 6 is the length declared for the stream, and it matches "abcdef".
    form.appendPartWithInputStream(shared, "s", "s.bin", 6, "application/octet-stream");
    auto original = form.bodyStream();
    original->open();
    std::string first = hXMultipartFormDataReadAll(*original);
    EXPECT_NE(first.find("abcdef"), std::string::npos);
    // Copied after the original has been drained. The copy gets parts of its own, but its stream
    // part still points to the one shared object, so a body with such a part can't be sent again
    // through a copy.
    auto copy = original->copy();
    copy->open();
    std::string second = hXMultipartFormDataReadAll(*copy);
    // The shared stream was read to its end and then closed: nothing of it comes again.
    EXPECT_EQ(second.find("abcdef"), std::string::npos);
}

TEST(HXMultipartFormDataTest, AFailingPartStopsTheReadAndSetsTheStreamError) {
    HXStreamingMultipartFormData form(postRequest(), 4);
    form.appendPartWithFormData(platform::bytesFromString("ok"), "good");
    // Declares two bytes while the stream gives one and then fails, so the failure falls inside
    // the part's data.
    form.appendPartWithInputStream(std::make_shared<FailingStream>(), "bad", "b", 2, "text/plain");
    auto stream = form.bodyStream();
    stream->open();
    std::string delivered = hXMultipartFormDataReadAll(*stream);
    ASSERT_TRUE(stream->streamError());
    EXPECT_EQ(stream->streamError()->description, "broken stream");
    // The status stays Open after the failure, so a caller has to look at streamError to learn of
    // it.
    EXPECT_EQ(stream->streamStatus(), platform::StreamStatus::Open);
    // What was read before the failure still reaches the caller, so a non-empty result does not
    // mean a complete body.
    EXPECT_NE(delivered.find("ok"), std::string::npos);
}
