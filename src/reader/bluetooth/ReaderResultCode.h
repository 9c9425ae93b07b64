#pragma once
// The numeric result codes that the reader link and the command layer report, named once.
#include <cstdint>

namespace pos::ReaderResultCode {

// Results of a Bluetooth open; the reader facade gives each its own text.
inline constexpr int32_t kOpened = 0;
inline constexpr int32_t kOpenBadParameters = -1;  // no such reader known
inline constexpr int32_t kOpenConnectFailed = -2;
inline constexpr int32_t kOpenUnknownError = -3;
inline constexpr int32_t kOpenUnsupported = -4;  // the phone has no Bluetooth LE (or no manager for the channel)
inline constexpr int32_t kOpenBluetoothOff = -5;

// Results of starting a Bluetooth search.
inline constexpr int32_t kSearchStarted = 0;
inline constexpr int32_t kSearchUnsupported = -1;
inline constexpr int32_t kSearchBluetoothOff = -2;  // switched off, or not allowed

// Results of handing the link an exchange or a cancel.
inline constexpr int32_t kTaken = 0;
inline constexpr int32_t kBusy = -1;            // another exchange (or cancel) is under way
inline constexpr int32_t kClosed = -2;          // no reader open
inline constexpr int32_t kUnframable = -3;      // a body longer than the frame's length field
inline constexpr int32_t kCancelUnderWay = -3;  // a cancel asked while one is under way
// The link was down when the exchange or cancel was asked, and reconnecting failed. The
// Bluetooth link takes the exchange at once and tries to reconnect on its send thread, so it
// reports this code through CommunicationCallBack::onError.
inline constexpr int32_t kNotConnected = -4;

// Errors the link reports through CommunicationCallBack::onError.
inline constexpr int64_t kLinkError = 8;             // the reader did not take the frame
inline constexpr int64_t kCancelled = 12;            // the reader confirmed a cancel
inline constexpr int64_t kCancelTimeout = 13;        // a cancel went unconfirmed
inline constexpr int64_t kLinkLost = 20;             // the link went down and could not be mended
inline constexpr int64_t kAdapterStateChanged = 21;  // Bluetooth was switched off or reset
inline constexpr int64_t kLinkReleased = 22;         // the application released the link at its end
// The words of kLinkLost for an exchange whose link was closed, or opened again, under it.
inline constexpr const char* kLinkClosedMessage = "the link is closed";
// The words of kLinkReleased for a command ended by the application's end.
inline constexpr const char* kLinkReleasedMessage = "the link is released";
// The words of kCancelled for a command ended by a stop of every command.
inline constexpr const char* kStoppedMessage = "the command was stopped";
// The words of kLinkError (or kCancelTimeout for a cancel) for a frame the reader refused each
// time it was sent.
inline constexpr const char* kFrameRefusedMessage = "the reader refused the frame";

// Codes of the command layer's failed callbacks, which hand them on as decimal text (besides
// these: "<status>" texts of failing answers, and the link's codes above).
inline constexpr int64_t kEmptyAnswer = 10000;
inline constexpr int64_t kUnparsableAnswer = 10001;
inline constexpr int64_t kAnswerTimeout = 10002;
inline constexpr int64_t kSendFailed = 10003;

// Error of a download to a reader that the last search did not list.
inline constexpr int32_t kDownloadUnknownReader = 105;

}  // namespace pos::ReaderResultCode
