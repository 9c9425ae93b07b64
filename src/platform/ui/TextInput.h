#pragma once
// Types shared by the text inputs: UTF-16 ranges, keyboard and return key types, and the
// editing helpers that apply a replacement to a UTF-8 text.
#include <cstddef>
#include <string>

namespace platform {

// A range of UTF-16 code units, as the phone counts text positions.
struct TextRange {
    size_t location = 0;
    size_t length = 0;
    bool operator==(const TextRange&) const = default;
};

enum class KeyboardType { Default = 0, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, NamePhonePad, EmailAddress, DecimalPad };
enum class ReturnKeyType { Default = 0, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall };
enum class KeyboardAppearance { Default = 0, Dark = 1, Light = 2 };
enum class TextAutocapitalizationType { None = 0, Words, Sentences, AllCharacters };
enum class TextAutocorrectionType { Default = 0, No, Yes };
enum class TextBorderStyle { None = 0, Line, Bezel, RoundedRect };
enum class TextFieldViewMode { Never = 0, WhileEditing, UnlessEditing, Always };

class TextInput {
public:
    // The text with the range replaced (the range clamped to the text).
    static std::string replace(const std::string& text, TextRange range, const std::string& replacement);
    // The range that one backspace at the end deletes (a whole surrogate pair).
    static TextRange lastCharacterRange(const std::string& text);
    static std::string masked(const std::string& text);
    // What of the typed text the phone's keyboard of that type could have produced: the
    // number and phone pads have no letters (a desktop keyboard stands in for them).
    static std::string keyableOn(KeyboardType keyboard, const std::string& typed);
};

}  // namespace platform
