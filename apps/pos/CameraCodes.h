#pragma once
// The pictures the desktop strip can hold up to the phone's camera: the laboratory order code
// the embedded peers take, another readable code, and a code too soiled to read. They are drawn
// once, at the camera's frame size, the code turned so that it stands upright in the preview of
// a phone held upright; showing one makes it what the default camera films.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"

namespace pos {

class CameraCodes {
public:
    // The order code of the laboratory bill the tour and the screen tests pay.
    static constexpr const char* kLaboratoryOrder = "RZ2026121300017";
    // Another code that reads, as a QR code: a standard sample code of letters and digits.
    static constexpr const char* kOtherCode = "SC2026001";

    CameraCodes();

    // What each picture shows, in the order of show's index.
    std::vector<std::string> names() const;
    // The default camera films that picture from now on; an index past the list is ignored.
    void show(std::size_t index);
    // The code is taken away: the camera films the bare desk.
    void clear();
    // The next picture of the list, after the last one the bare desk, then the first again.
    void showNext();
    // The name of the picture the camera films, empty when none.
    std::string shownName() const;
    // The picture at that index (null past the list), as the camera films it.
    std::shared_ptr<platform::Image> picture(std::size_t index) const;

private:
    struct Entry {
        std::string name;
        std::shared_ptr<platform::Image> picture;
    };
    std::vector<Entry> entries_;
    std::shared_ptr<platform::Image> desk_;
    std::optional<std::size_t> shown_;
};

}  // namespace pos
