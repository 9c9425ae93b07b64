/*
 * Turns the prepared medical payment into labelled rows for the confirmation table.
 */
#include "ui/trade/medical/RazazUdoConfirmTableViewController.h"

namespace pos {

std::vector<ServiceConfirmTableViewController::Row> RazazUdoConfirmTableViewController::rows() const {
    const auto trade = razazUDOTrade_.lock();
    // The trade is held weakly; once it is gone, the table gets no rows.
    if (!trade) return {};
    return {{"患者姓名", trade->consumerName},
            {"医院名称", trade->hosName},
            {trade->codeType == RazazUdoTrade::kInvoiceCodeType ? "发票号" : "条码号", trade->codeNum},
            {"业务员", trade->clientName},
            {"金额", trade->amount.value_or("") + "元"}};
}

}  // namespace pos
