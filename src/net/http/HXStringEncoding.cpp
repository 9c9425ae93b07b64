/*
 * Maps character-set names to string-encoding numbers and back by way of the platform's converter
 * names, so that aliases of one set lead to one number. The platform's sets are looked up in a
 * table filled once; other sets are added to a locked list when first named. A number from that
 * list is a position in it, so it has a meaning within the running process only.
 */
#include "net/http/HXStringEncoding.h"

#include <mutex>
#include <vector>

#include "platform/foundation/Charset.h"

namespace pos {

namespace {

struct PlatformEncoding {
    unsigned long number;
    const char* charset;
};

// The platform's numbers for the sets it names itself.
constexpr PlatformEncoding kPlatformEncodings[] = {
    {HXStringEncoding::kASCII, "US-ASCII"},   {3, "EUC-JP"},
    {HXStringEncoding::kUTF8, "UTF-8"},       {HXStringEncoding::kLatin1, "ISO-8859-1"},
    {8, "Shift_JIS"},                         {9, "ISO-8859-2"},
    {10, "UTF-16"},                           {11, "windows-1251"},
    {12, "windows-1252"},                     {13, "windows-1253"},
    {14, "windows-1254"},                     {15, "windows-1250"},
    {21, "ISO-2022-JP"},                      {30, "macintosh"},
    {HXStringEncoding::kGB18030, "GB18030"},  {0x8C000100, "UTF-32"},
    {0x90000100, "UTF-16BE"},                 {0x94000100, "UTF-16LE"},
    {0x98000100, "UTF-32BE"},                 {0x9C000100, "UTF-32LE"},
};

// GB 2312 and GBK texts are read as GB 18030, which holds both.
constexpr const char* kReadAsGB18030[] = {"GB2312", "GBK", "EUC-CN"};

// ICU's converter names, each looked up once: the platform's sets, then every other set in
// the order it was first named. ICU knows a few hundred sets, so the list stays short.
class ConverterNames {
public:
    static ConverterNames& shared() {
        static ConverterNames names;
        return names;
    }

    // Searches the platform's sets first, without the lock, because that table does not change
    // after construction. The lock then covers search and insertion together, so two threads
    // naming the same new set get one number.
    unsigned long numberOf(const std::string& converter) {
        for (const auto& [number, name] : platform_)
            if (name == converter) return number;
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i < named_.size(); ++i)
            if (named_[i] == converter) return HXStringEncoding::kFirstNamed + i;
        // A full list answers 0, the same as for an unknown name.
        if (named_.size() >= kMostNamed) return 0;
        named_.push_back(converter);
        // The first set added gets 0xA0000000, the second 0xA0000001.
        return HXStringEncoding::kFirstNamed + (named_.size() - 1);
    }

    std::optional<std::string> nameOf(unsigned long number) {
        for (const auto& entry : kPlatformEncodings)
            if (entry.number == number) return std::string(entry.charset);
        std::lock_guard lock(mutex_);
        // The lower bound is tested first because the subtraction is unsigned: a smaller number
        // would wrap round to a huge index.
        if (number < HXStringEncoding::kFirstNamed || number - HXStringEncoding::kFirstNamed >= named_.size())
            return std::nullopt;
        return named_[number - HXStringEncoding::kFirstNamed];
    }

private:
    static constexpr size_t kMostNamed = 4096;

    // A set the platform has no converter for is left out, so no name leads to its number. The GB
    // 18030 readings share one number, so a text named GBK is later decoded as GB 18030.
    ConverterNames() {
        for (const auto& entry : kPlatformEncodings)
            if (auto converter = platform::Charset::converterName(entry.charset)) platform_.emplace_back(entry.number, *converter);
        for (const char* charset : kReadAsGB18030)
            if (auto converter = platform::Charset::converterName(charset))
                platform_.emplace_back(HXStringEncoding::kGB18030, *converter);
    }

    std::vector<std::pair<unsigned long, std::string>> platform_;
    std::mutex mutex_;
    std::vector<std::string> named_;
};

}  // namespace

// The name is first reduced to its converter name; an unknown one gives 0 without touching the
// list.
unsigned long HXStringEncoding::forCharset(const std::string& charset) {
    const auto converter = platform::Charset::converterName(charset);
    return converter ? ConverterNames::shared().numberOf(*converter) : 0;
}

std::optional<std::string> HXStringEncoding::charsetName(unsigned long stringEncoding) {
    return ConverterNames::shared().nameOf(stringEncoding);
}

}  // namespace pos
