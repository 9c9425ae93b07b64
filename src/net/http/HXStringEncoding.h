#pragma once
// String-encoding numbers for character sets named in answers: the platform's own numbers for
// the sets that have one, and numbers of a range of their own for any other set ICU knows.
#include <optional>
#include <string>

namespace pos {

class HXStringEncoding {
public:
    static constexpr unsigned long kASCII = 1;
    static constexpr unsigned long kUTF8 = 4;
    static constexpr unsigned long kLatin1 = 5;
    static constexpr unsigned long kGB18030 = 0x80000632;
    // Sets without a platform number are numbered from here in the order they are first named.
    static constexpr unsigned long kFirstNamed = 0xA0000000;

    // The number of the set a character-set name stands for, in any case and by any alias;
    // 0 when no set of that name is known.
    static unsigned long forCharset(const std::string& charset);
    // The set a number stands for, as a name the platform's converter takes; none for a number
    // given by neither the platform nor forCharset.
    static std::optional<std::string> charsetName(unsigned long stringEncoding);
};

}  // namespace pos
