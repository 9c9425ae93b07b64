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
        if (written <= 0) return;
        data += written;
        left -= static_cast<size_t>(written);
    }
}

std::atomic<bool>& processOutput() {
    static std::atomic<bool> allowed{true};
    return allowed;
}

}  // namespace

void Logger::setOutputAllowed(bool allowed) { processOutput().store(allowed); }

bool Logger::outputAllowed() { return processOutput().load(); }

void Logger::log(const char* format, ...) const {
    if (!isEnabled()) return;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(args);
    write(text);
}

std::string Logger::escaped(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 0x20 && byte != 0x7F) || c == '\t') {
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

void Logger::write(const std::string& text) const {
    if (!isEnabled()) return;
    std::string_view message = text;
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
