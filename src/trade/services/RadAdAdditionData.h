#pragma once
// The laboratory's own data of a paid order: salesperson, patient, order code, hospital.
#include <optional>
#include <string>

namespace pos {

struct RadAdAdditionData {
    std::optional<std::string> sale_man_name, custom_name, sample_codes, invoiceNum, hospital_name;
};

}  // namespace pos
