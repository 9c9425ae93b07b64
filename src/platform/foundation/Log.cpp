/*
 * Turns a printf-style call into one escaped, time-stamped line on stderr. Logger::log formats the
 * text and hands it to Logger::write, which adds time, thread name and tag, escapes the message
 * and passes the finished line to writeLine. Two process-wide atomic flags sit beside each
 * logger's own switch: one can silence every logger, the other overrides the loggers' own
 * switches.
 */
#include "platform/foundation/Log.h"

#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Thread.h"

namespace platform {

namespace {

std::string timeOfDay() {
    const auto now = Clock::wallNow();
    const auto sinceEpoch = now.time_since_epoch();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const long millis = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min,
                  local.tm_sec, millis);
    return buffer;
}

// One write(2) per line so lines from different threads never interleave.
void writeLine(const std::string& line) {
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, left);
        // A failed write drops the rest of the line; callers are not told.
        if (written <= 0) return;
        data += written;
        left -= static_cast<size_t>(written);
    }
}

std::atomic<bool>& processOutput() {
    // A function-local static is built on first use, so a logger used during static initialization
    // finds it ready.
    static std::atomic<bool> allowed{true};
    return allowed;
}

std::atomic<bool>& everyLoggerOn() {
    static std::atomic<bool> on{false};
    return on;
}

}  // namespace

void Logger::setOutputAllowed(bool allowed) { processOutput().store(allowed); }

bool Logger::outputAllowed() { return processOutput().load(); }

void Logger::setDebugLines(bool on) {
    everyLoggerOn().store(on);
    // Both flags move together: clearing only the first would leave loggers enabled by their own
    // switch still writing.
    setOutputAllowed(on);
}

bool Logger::debugLines() { return everyLoggerOn().load(); }

void Logger::log(const char* format, ...) const {
    if (!isEnabled()) return;
    va_list args;
    va_start(args, format);
    // The measuring pass uses up a va_list, so it gets a copy and args stays fresh for the second
    // pass.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        // One byte more than the length, for the terminating zero vsnprintf writes; the zero is
        // not copied into the text.
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(args);
    write(text);
}

// With limit 2, the bytes 61 C3 A9 are cut first at A9, a continuation byte, then at C3, giving "a
// ... (3 bytes)". Reading text[cut] stays in range because the text is longer than the limit.
std::string Logger::excerpt(std::string_view text, size_t limit) {
    if (text.size() <= limit) return std::string(text);
    size_t cut = limit;
    // Back to the start of the character the limit falls in: continuation bytes are 10xxxxxx.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + " ... (" + std::to_string(text.size()) + " bytes)";
}

std::string Logger::escaped(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        // Tested before the plain-byte branch, which lets bytes from 0x80 up through so that
        // ordinary UTF-8 stays readable.
        if (const size_t length = invisibleBreakLength(text.substr(i)); length > 0) {
            shown += "\\u" + codePointHex(text.substr(i, length));
            // The loop's own increment skips the last byte of the sequence.
            i += length - 1;
        } else if ((byte >= 0x20 && byte != 0x7F) || c == '\t') {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            shown += code;
        }
    }
    return shown;
}

// The UTF-8 of a C1 control (U+0080..U+009F, among them the next-line U+0085) or of the line
// and paragraph separators (U+2028, U+2029): some viewers break a line there, so a logged text
// could forge a line of its own. Returns the sequence's length at the text's start, or 0.
size_t Logger::invisibleBreakLength(std::string_view text) {
    // Reads past the end give 0, which matches no pattern, so a sequence cut short at the end of
    // the text returns 0.
    const auto at = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    if (at(0) == 0xC2 && at(1) >= 0x80 && at(1) <= 0x9F) return 2;
    if (at(0) == 0xE2 && at(1) == 0x80 && (at(2) == 0xA8 || at(2) == 0xA9)) return 3;
    return 0;
}

// The code point of one of the sequences above, as four hexadecimal digits.
std::string Logger::codePointHex(std::string_view sequence) {
    const auto byte = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(sequence[i])); };
    // C2 85 gives (2 << 6) | 5 = 0x85, shown as "0085"; E2 80 A8 gives 0x2000 | 0x28 = 0x2028.
    const unsigned point = sequence.size() == 2 ? ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F)
                                                : ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04x", point);
    return digits;
}

void Logger::write(const std::string& text) const {
    // Checked here as well as in log, since write can be called directly.
    if (!isEnabled()) return;
    std::string_view message = text;
    // Just one line feed goes; with two at the end, the first is shown as an escape.
    if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
    std::string line = timeOfDay();
    line += " [";
    line += Thread::currentName();
    line += "] ";
    line += tag_;
    line += ": ";
    line += escaped(message);
    line += '\n';
    writeLine(line);
}

}  // namespace platform
