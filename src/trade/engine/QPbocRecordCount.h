#pragma once
// The number of offline contactless records waiting on the reader, as last counted; kept in
// the user defaults so that the application knows whether a background upload is due.
#include <cstdint>
#include <memory>

namespace pos {

class QPbocRecordCount {
public:
    static constexpr const char* kKey = "QPbocRecordCount";

    static std::shared_ptr<QPbocRecordCount> sharedInstance();

    int64_t getQPbocRecordCount() const;
    void setQPbocRecordCount(int64_t count);
    // One record fewer; the count never goes below 0.
    void minusQPbocRecourdCount();
};

}  // namespace pos
