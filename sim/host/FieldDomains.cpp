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

// Every number a handler of the trade port reads. The queries send an amount of zeros.
constexpr Domain kDomains[] = {
    {"trace", 1, FieldDomains::kMaxTrace},
    {"old_trace", 1, FieldDomains::kMaxTrace},
    {"lBatchNo", 1, FieldDomains::kMaxBatch},
    {"amount", 0, FieldDomains::kMaxAmount},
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
