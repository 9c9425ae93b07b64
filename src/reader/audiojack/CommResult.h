#pragma once
// A result code of the audio-jack link with its English text.
#include <cstdint>
#include <string>

namespace pos {

class CommResult {
public:
    int32_t resultCode() const { return resultCode_; }
    void setResultCode(int32_t code) { resultCode_ = code; }
    const std::string& resultDespriction() const { return resultDespriction_; }
    void setResultDespriction(const std::string& text) { resultDespriction_ = text; }

    // Sets the text of the given code; the code itself is left alone.
    void autoDespriction(int32_t code);
    static std::string textForCode(int32_t code);

private:
    int32_t resultCode_ = 8;
    std::string resultDespriction_;
};

}  // namespace pos
