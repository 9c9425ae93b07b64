#pragma once
// What a read of the payment host's journal gives: its rows, or the failure to read them (a
// statement that could not be prepared, a step that did not end in a row or the end). A
// failure is never taken for "nothing there": the caller must look before it uses the value.
// One that takes the value of a failed read stops the program, in every build: going on would
// book money on rows that were never read.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

namespace sim {

template <class T>
class [[nodiscard]] JournalRead {
public:
    JournalRead(T value) : value_(std::move(value)) {}  // NOLINT: a read that succeeded
    static JournalRead failure() { return JournalRead(); }

    bool failed() const { return !value_.has_value(); }
    // The value read; only when the read did not fail (a caller that did not look stops here).
    const T& operator*() const& { return checked(); }
    T& operator*() & { return checked(); }
    T&& operator*() && { return std::move(checked()); }
    const T* operator->() const { return &checked(); }
    T* operator->() { return &checked(); }

private:
    JournalRead() = default;
    const T& checked() const {
        if (!value_.has_value()) stopUnlooked();
        return *value_;
    }
    T& checked() {
        if (!value_.has_value()) stopUnlooked();
        return *value_;
    }
    [[noreturn]] static void stopUnlooked() {
        std::fputs("a failed journal read was taken for its value\n", stderr);
        std::abort();
    }
    std::optional<T> value_;
};

}  // namespace sim
