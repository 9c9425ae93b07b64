/*
 * Turns response codes into display texts through a map that the constructor fills from a fixed
 * table. Look-ups upper-case the code while stores keep it as given, so a key has to be stored in
 * upper case to be found. One mutex guards the map, and readers receive copies, so a text or table
 * already handed out is unaffected by later changes.
 */
#include "core/ServerCode.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/AsciiCase.h"

namespace pos {

namespace {

// The payment host's response codes; every message begins with its code.
constexpr ServerCode::Entry kHostCodes[] = {
    {"00", "00交易成功"},
    {"01", "01交易失败, 请联系发卡行"},
    {"02", "02交易失败, 请联系发卡行"},
    {"03", "03商户未登记"},
    {"04", "04没收卡, 请联系收单行"},
    {"05", "05交易失败, 请联系发卡行"},
    {"06", "06交易失败, 请联系发卡行"},
    {"07", "07没收卡, 请联系收单行"},
    {"09", "09交易失败, 请重试"},
    {"12", "12交易失败, 请重试"},
    {"13", "13交易金额超限, 请重试"},
    {"14", "14无效卡号, 请联系发卡行"},
    {"15", "15此卡不能受理"},
    {"19", "19交易失败, 请联系发卡行"},
    {"20", "20交易失败, 请联系发卡行"},
    {"21", "21交易失败, 请联系发卡行"},
    {"22", "22操作有误, 请重试"},
    {"23", "23交易失败, 请联系发卡行"},
    {"25", "25交易失败, 请联系发卡行"},
    {"30", "30交易失败, 请重试"},
    {"31", "31此卡不能受理"},
    {"33", "33过期卡, 请联系发卡行"},
    {"34", "34没收卡, 请联系收单行"},
    {"35", "35没收卡, 请联系收单行"},
    {"36", "36此卡有误, 请换卡重试"},
    {"37", "37没收卡, 请联系收单行"},
    {"38", "38密码错误次数超限"},
    {"39", "39交易失败, 请联系发卡行"},
    {"40", "40交易失败, 请联系发卡行"},
    {"41", "41没收卡, 请联系收单行"},
    {"42", "42交易失败, 请联系发卡方"},
    {"43", "43没收卡, 请联系收单行"},
    {"44", "44交易失败, 请联系发卡行"},
    {"45", "45请使用芯片卡"},
    {"51", "51余额不足, 请查询"},
    {"52", "52交易失败, 请联系发卡行"},
    {"53", "53交易失败, 请联系发卡行"},
    {"54", "54过期卡, 请联系发卡行"},
    {"55", "55密码错, 请重试"},
    {"56", "56交易失败, 请联系发卡行"},
    {"57", "57交易失败, 请联系发卡行"},
    {"58", "58终端无效, 请联系收单行或银联"},
    {"59", "59交易失败, 请联系发卡行"},
    {"60", "60交易失败, 请联系发卡行"},
    {"61", "61金额太大"},
    {"62", "62交易失败, 请联系发卡行"},
    {"63", "63交易失败, 请联系发卡行"},
    {"64", "64交易失败, 请联系发卡行"},
    {"65", "65超出取款次数限制"},
    {"66", "66交易失败, 请联系收单行或银联"},
    {"67", "67没收卡"},
    {"68", "68交易超时, 请重试"},
    {"75", "75密码错误次数超限"},
    {"77", "77请向网络中心签到"},
    {"79", "79 POS终端重传脱机数据"},
    {"90", "90交易失败, 请稍后重试"},
    {"91", "91交易失败, 请稍后重试"},
    {"92", "92交易失败, 请稍后重试"},
    {"93", "93交易失败, 请联系发卡行"},
    {"94", "94交易失败, 请重新签到"},
    {"95", "95交易失败, 请稍后重试"},
    {"96", "96交易失败, 请稍后重试"},
    {"97", "97终端未登记, 请联系收单行或银联"},
    {"98", "98交易超时, 请重试"},
    {"99", "99校验错, 请重新签到"},
    {"A0", "A0校验错, 请重新签到"},
    {"A1", "A1编码无效，请重新下载"},
    {"B1", "B1无效门店号"},
    {"B2", "B2欺诈卡"},
    {"B3", "B3累计交易金额超限"},
    {"D1", "D1卡片DCC交易不支持"},
    {"D2", "D2DCC信息不匹配"},
    {"M1", "M1商户清算行未找到"},
    {"M2", "M2商户费率信息未找到"},
    {"SG", "SG用户无效,请重新登录"},
    {"ED", "ED终端重复"},
    {"TB", "TB单笔交易金额超限"},
    {"TC", "TC累计交易金额超限"},
    {"TD", "TD累计交易笔数超限"},
    {"RA", "RA非法调用"},
    {"RB", "RB商户对公账户未登记"},
    {"RD", "RD新兴话费充值失败"},
};

}  // namespace

std::shared_ptr<ServerCode> ServerCode::sharedInstance() {
    // A function-local static is initialised once even when several threads arrive together; later
    // calls share the same object.
    static const std::shared_ptr<ServerCode> instance = std::make_shared<ServerCode>();
    return instance;
}

// The map and its mutex are members, so both exist before this body runs. A derived constructor's
// entries come afterwards and therefore win over equal codes.
ServerCode::ServerCode() { addEntries(kHostCodes); }

void ServerCode::setServerCode(const std::string& code, const std::string& desc) {
    std::lock_guard lock(mutex_);
    serverCode_[code] = desc;
}

std::string ServerCode::getServerCodeDesc(std::string_view code) const {
    std::lock_guard lock(mutex_);
    // For example, "a0" is looked up as "A0" and finds its text, while "ZZ" is not in the base
    // table and gets the fallback below.
    auto found = serverCode_.find(platform::asciiUppercased(code));
    if (found != serverCode_.end()) return found->second;
    return "其他错误";
}

ServerCode::Table ServerCode::serverCode() const {
    // The copy is made before the lock is released, so a caller can walk it while other threads
    // store entries.
    std::lock_guard lock(mutex_);
    return serverCode_;
}

void ServerCode::setServerCode(Table table) {
    std::lock_guard lock(mutex_);
    // This replaces the whole map rather than merging, so base entries missing from the new table
    // then give the fallback text.
    serverCode_ = std::move(table);
}

void ServerCode::addEntries(std::span<const Entry> entries) {
    // The lock is taken inside setServerCode for each entry. Holding it here as well would
    // deadlock, as std::mutex is not recursive. A concurrent reader can therefore see a partly
    // added list.
    for (const auto& entry : entries) setServerCode(entry.code, entry.message);
}

}  // namespace pos
