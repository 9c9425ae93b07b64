#pragma once
// The card payment of a paid laboratory order, as the order notice reports it.
#include <optional>
#include <string>

namespace pos {

struct RadAdPayInfo {
    std::optional<std::string> mcht_name, branch_nm, branch_cd, card_no, bank_code, ins_id_cd, trans_code,
        trans_datetime, exp_date, batch_no, term_ssn, reference, auth_resp, trans_amt, currcy_code, terminal_id,
        merchant_id;
};

}  // namespace pos
