/*
 * Loads one provider's code and text pairs into a ServerCode table as the object is constructed.
 * The trades read it through sharedInstance(), so they share a single table.
 */
#include "trade/services/TelephoneRecharge2ServerCode.h"

namespace pos {

namespace {

// TelephoneRechargeQuery2Trade sorts these codes into booked and still unknown by lists of its
// own. A code added here but not there counts as not booked, unless it refuses the query itself.
constexpr ServerCode::Entry kRecharge2Codes[] = {
    {"00", "00成功收单"},
    {"G2", "G2 到新兴系统通讯超时"},
    {"GA", "GA订单申请中"},
    {"GB", "GB订单提交成功处理中"},
    {"GC", "GC充值进行中"},
    {"GD", "GD订单提交失败"},
    {"GE", "GE订单充值失败"},
    {"GF", "GF错误的版本号"},
    {"GH", "GH加密类型不正确 "},
    {"GJ", "GJ内部异常"},
    {"GK", "GK不存在该订单"},
    {"GL", "GL商家会员号不存在"},
    {"GM", "GM手机号码不正确"},
    {"GN", "GN充值金额不正确"},
    {"GP", "GP手机号不在支持范围 "},
    {"GQ", "GQ订单提交时间格式不正确"},
    {"GR", "GR订单查询时间超过一个月|订单重复充值进行中"},
    {"GS", "GS订单重复充值失败"},
    {"GT", "GT未知错误码"},
    {"GW", "GW额度不足"},
    {"GX", "GX超单日限额"},
    {"GY", "GY渠道暂时关闭"},
    {"GZ", "GZIP限制"},
    {"S0", "S0充值成功"},
    {"S1", "S1订单重复充值成功"},
    {"S2", "S2商家账户不存在"},
    {"S3", "S3订单号重复不允许提交"},
    {"S4", "S4系统不支持黑名单交易"},
    {"S5", "S5业务类型不能为空"},
    {"S6", "S6业务机构不能为空"},
    {"S7", "S7单次使用最大金额上限"},
    {"S8", "S8单次交易金额不能低于"},
    {"S9", "S9超过单次缴费金额限制"},
    {"SA", "SA超过每日缴费次数"},
    {"SC", "SC超过每日缴费金额限制"},
    {"SD", "SD超过周期内缴费次数"},
    {"SE", "SE超过周期内缴费金额限制"},
    {"SF", "SF会员余额不足"},
    {"SG", "SG未开通产品"},
    {"SH", "SH订单部分充值成功"},
    {"SJ", "SJ手机号码不支持"},
    {"SK", "SK手机号码格式错误"},
    {"SM", "SM签名验证失败"},
    {"SN", "SN代理商不存在"},
    {"SQ", "SQ号段查询失败"},
};

}  // namespace

std::shared_ptr<TelephoneRecharge2ServerCode> TelephoneRecharge2ServerCode::sharedInstance() {
    static const std::shared_ptr<TelephoneRecharge2ServerCode> instance =
        std::make_shared<TelephoneRecharge2ServerCode>();
    return instance;
}

// The base part is constructed first, so these entries go in on top of what it already holds.
TelephoneRecharge2ServerCode::TelephoneRecharge2ServerCode() { addEntries(kRecharge2Codes); }

}  // namespace pos
