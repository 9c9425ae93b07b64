/*
 * Layers the repayment channel's texts over the host's base response codes and hands out one
 * shared table. The base class is built first and the entries here are added afterwards, so a code
 * present in both ends with the text given here.
 */
#include "trade/services/CreditRepaymentServerCode.h"

namespace pos {

namespace {

// The texts begin with their own code, so a message on the screen still names it: "D3" reads
// "D3金额错误". The table words a code and decides no outcome, even where the text speaks of success,
// as for "G2". "E6" is the code that BaseQueryTrade knows as kCodeNoSuchOriginal.
constexpr ServerCode::Entry kRepaymentCodes[] = {
    {"G0", "G0报文解释错"},
    {"G1", "G1实时交易超时"},
    {"G2", "G2跨行交易已发送银行(表示最终成功)"},
    {"G3", "G3渠道不支持"},
    {"G4", "G4查开户方原因"},
    {"G5", "G5没收卡"},
    {"G6", "G6不予承兑"},
    {"G7", "G7无效卡号"},
    {"G8", "G8受卡方与安全保密部门联系"},
    {"G9", "G9已挂失卡"},
    {"H0", "H0被窃卡"},
    {"H1", "H1余额不足"},
    {"H2", "H2无此账户"},
    {"H3", "H3过期卡"},
    {"H4", "H4密码错"},
    {"H5", "H5不允许持卡人进行的交易"},
    {"H6", "H6超出提款限额"},
    {"H7", "H7原始金额不正确"},
    {"H8", "H8超出取款次数限制"},
    {"H9", "H9已挂失折"},
    {"F0", "F0账户已冻结"},
    {"F1", "F1已清户"},
    {"F2", "F2原交易已被取消或冲正"},
    {"F3", "F3账户被临时锁定"},
    {"F4", "F4未登折行数超限"},
    {"F5", "F5存折号码有误"},
    {"F6", "F6当日存入的金额当日不能支取"},
    {"F7", "F7日期切换正在处理"},
    {"F8", "F8PIN格式出错"},
    {"F9", "F9发卡方保密子系统失败"},
    {"E0", "E0原始交易不成功"},
    {"E1", "E1系统忙，请稍后再提交"},
    {"E2", "E2交易已被冲正"},
    {"E3", "E3账号错误"},
    {"E4", "E4账号户名不符"},
    {"E5", "E5账号货币不符"},
    {"E6", "E6无此原交易"},
    {"E7", "E7非活期账号"},
    {"E8", "E8找不到原记录"},
    {"E9", "E9货币错误"},
    {"D0", "D0磁卡未生效"},
    {"D1", "D1非通兑户"},
    {"D2", "D2账户已关户"},
    {"D3", "D3金额错误"},
    {"D4", "D4非存折户"},
    {"D5", "D5交易金额小于该储种的最低支取金额"},
    {"D6", "D6未与银行签约"},
    {"D7", "D7超时拒付"},
    {"D8", "D8合同（协议）号在协议库里不存在"},
    {"D9", "D9合同（协议）号还没有生效"},
    {"S0", "S0合同（协议）号已撤销"},
    {"S1", "S1业务已经清算，不能撤销"},
    {"S2", "S2业务已被拒绝，不能撤销"},
    {"S3", "S3业务已撤销"},
    {"S4", "S4重复业务"},
    {"S5", "S5找不到原业务"},
    {"S6", "S6批量回执包未到规定最短回执期限（M日）"},
    {"S7", "S7批量回执包超过规定最长回执期限（N日）"},
    {"S8", "S8当日通兑业务累计金额超过规定金额"},
    {"S9", "S9退票"},
    {"Z0", "Z0账户状态错误"},
    {"Z1", "Z1数字签名或证书错"},
    {"Z2", "Z2通讯失败"},
    {"Z3", "Z3户名错"},
    {"Z4", "Z4渠道不支持，交易无法支持"},
    {"Z5", "Z5该账户已欠费"},
    {"Z6", "Z6非个人活期结算户"},
    {"Z7", "Z7外部系统错误"},
    {"Z8", "Z8交易失败"},
};

}  // namespace

std::shared_ptr<CreditRepaymentServerCode> CreditRepaymentServerCode::sharedInstance() {
    // The function-local static is built on the first call, and the language lets just one thread
    // build it while others wait.
    static const std::shared_ptr<CreditRepaymentServerCode> instance = std::make_shared<CreditRepaymentServerCode>();
    return instance;
}

CreditRepaymentServerCode::CreditRepaymentServerCode() { addEntries(kRepaymentCodes); }

}  // namespace pos
