#pragma once
// Formatted log lines to stderr with time and thread name; one Logger per library switch.
#include <atomic>
#include <string>
#include <string_view>

namespace platform {

class Logger {
public:
    explicit Logger(std::string tag, bool enabled = true) : tag_(std::move(tag)), enabled_(enabled) {}

    void setEnabled(bool enabled) { enabled_.store(enabled); }
    // Whether a line would be written: the logger's own switch (or the debug lines' switch)
    // and the process's.
    bool isEnabled() const { return (enabled_.load() || debugLines()) && outputAllowed(); }

    // The process-wide switch over every logger (on by default): a program whose person
    // wants only its window turns the libraries' debug lines off here.
    static void setOutputAllowed(bool allowed);
    static bool outputAllowed();
    // The program's debug switch, the one place that turns every library's lines on or off:
    // on, every logger writes, whatever its own switch says; off, none does.
    static void setDebugLines(bool on);
    static bool debugLines();

    // printf-style; writes one line "HH:MM:SS.mmm [thread] tag: text" when enabled. The text
    // often carries outside input (URLs, names, replies), so it can never start a line of its
    // own: one trailing line feed is dropped and every other control character but the tab is
    // written escaped ("\r", "\n", "\x1b"...), and so are the UTF-8 C1 controls and line
    // separators ("\u0085", "\u2028").
    void log(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void write(const std::string& text) const;

    // How much of a text from outside (a URL, a reply) a line shows.
    static constexpr size_t kExcerptBytes = 1024;
    // The text as it is when it holds at most `limit` bytes; else its start (never a UTF-8
    // character cut in two) followed by " ... (N bytes)", so that a line stays short however
    // much the outside sent.
    static std::string excerpt(std::string_view text, size_t limit = kExcerptBytes);

private:
    // The text as a log line shows it.
    static std::string escaped(std::string_view text);
    static size_t invisibleBreakLength(std::string_view text);
    static std::string codePointHex(std::string_view sequence);

    std::string tag_;
    std::atomic<bool> enabled_;
};

}  // namespace platform
