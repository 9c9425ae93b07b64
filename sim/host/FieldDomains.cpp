#include "sim/host/FieldDomains.h"

#include <cstring>

#include "sim/host/HostFields.h"

namespace sim {

namespace {

struct Domain {
    const char* key;
    int64_t least;
    int64_t most;
};

// Every number a handler of the trade port reads. The paid services send an old trace of 0 (they
// name none) and the queries an amount of zeros; a batch is any six digits.
constexpr Domain kDomains[] = {
    {"trace", 1, FieldDomains::kMaxTrace},
    {"old_trace", 0, FieldDomains::kMaxTrace},
    {"lBatchNo", 0, FieldDomains::kMaxBatch},
    {"amount", 0, FieldDomains::kMaxAmount},
    {"old_amount", 0, FieldDomains::kMaxAmount},
    {"addi_amount", 0, FieldDomains::kMaxAmount},
    {"imageLen", 0, FieldDomains::kMaxCount},
    {"EMVParaVer", 0, FieldDomains::kMaxCount},
    {"EMVKeyVer", 0, FieldDomains::kMaxCount},
};

}  // namespace

bool FieldDomains::within(const platform::Json& fields, const char* key) {
    const auto value = HostFields::number(fields, key);
    if (!value) return true;
    for (const auto& domain : kDomains)
        if (std::strcmp(domain.key, key) == 0) return *value >= domain.least && *value <= domain.most;
    return true;
}

std::optional<std::string> FieldDomains::outside(const platform::Json& fields) {
    for (const auto& domain : kDomains)
        if (!within(fields, domain.key)) return std::string(domain.key);
    return std::nullopt;
}

}  // namespace sim
