#pragma once
// One line of a slip for the reader's printer.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace pos {

struct KLC_PrintLineStu {
    int32_t position = 0;
    int32_t ailg = 0;  // alignment
    int32_t type = 0;  // 2: text is hex digits sent as bytes; other: text in GB18030
    int32_t zoom = 0;
    std::optional<std::string> text;  // a line without characters is not printed

    static KLC_PrintLineStu make(int32_t type, int32_t ailg, int32_t zoom, int32_t position, std::string text) {
        KLC_PrintLineStu line;
        line.type = type;
        line.ailg = ailg;
        line.zoom = zoom;
        line.position = position;
        line.text = std::move(text);
        return line;
    }
};

}  // namespace pos
