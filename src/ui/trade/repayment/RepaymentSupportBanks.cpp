/*
 * Answers lookups by bank name from one fixed table: the logo, the days a repayment takes, and the
 * arrival date as text. The name is the only key, and the lookups for logo and days go through the
 * same linear search, so the two cannot disagree on whether a bank is known. The date text builds
 * on the days lookup and falls back to zero days.
 */
#include "ui/trade/repayment/RepaymentSupportBanks.h"

#include <cstdio>

#include "core/Algorithm.h"
#include "platform/graphics/Image.h"

namespace pos {

const std::vector<RepaymentSupportBanks::Bank>& RepaymentSupportBanks::table() {
    // Built on the first call and unchanged afterwards, which keeps the pointers handed out by
    // find() valid. Two names contain a line break, and that break is part of the key: a caller
    // has to pass the name just as BankNames() gives it.
    static const std::vector<Bank> banks = {
        {"中国银行", "zhongguo.png", 1},
        {"农业银行", "nongye.png", 1},
        {"中信银行", "zhongxin.png", 0},
        {"兴业银行", "xingye.png", 0},
        {"民生银行", "minsheng.png", 1},
        {"光大银行", "guangda.png", 0},
        {"平安银行", "pingan.png", 0},
        {"华夏银行", "huaxia.png", 1},
        {"浦东发展银行", "pufa.png", 1},
        {"东亚银行", "dongya.png", 0},
        {"广发银行", "guangfa.png", 1},
        {"花旗银行", "huaqi.png", 2},
        {"渣打银行", "zhada.png", 0},
        {"南洋商业银行(中国)", "nanyangshangye.png", 1},
        {"上海银行", "shanghai.png", 0},
        {"绍兴银行", "shaoxing.png", 0},
        {"宁夏银行", "ningxia.png", 0},
        {"大连银行", "dalian.png", 0},
        {"哈尔滨银行", "haerbin.png", 0},
        {"重庆银行", "chongqing.png", 0},
        {"盛京银行", "shengjing.png", 0},
        {"广东南粤银行\n(原湛江商行)", "guangdongnanyue.png", 0},
        {"温州银行", "wenzhou.png", 0},
        {"徽商银行", "weishang.png", 0},
        {"包商银行", "baoshang.png", 0},
        {"台州银行", "taizhou.png", 0},
        {"青岛银行", "qingdao.png", 0},
        {"重庆农商行", "chongqingnongcunshangye.png", 0},
        {"乌鲁木齐银行", "wulumuqi.png", 0},
        {"广州银行", "guangzhou.png", 0},
        {"江苏银行", "jiangsu.png", 0},
        {"南京银行", "nanjing.png", 0},
        {"青海银行", "qinghai.png", 0},
        {"内蒙古银行", "neimenggu.png", 0},
        {"宁波银行", "ningbo.png", 0},
        {"浙江泰隆商业银行", "zhejiangtainongshangye.png", 0},
        {"浙江稠州商业银行", "zhejiangchouzhoushangye.png", 0},
        {"浙江民泰商业银行", "zhejiangmintaishangye.png", 0},
        {"上海农商行", "shanghainongshang.png", 0},
        {"成都农商行", "chengdunongshang.png", 0},
        {"福建农信社", "nongcunxinyonghezuoshe.png", 0},
        {"青海省\n农村信用社联合社", "qinghainongxin.png", 0},
        {"鄞州农村合作银行", "yinzhou.png", 0},
    };
    return banks;
}

const RepaymentSupportBanks::Bank* RepaymentSupportBanks::find(const std::string& name) {
    for (const auto& bank : table()) {
        if (name == bank.name) return &bank;
    }
    return nullptr;
}

std::vector<std::string> RepaymentSupportBanks::BankNames() {
    std::vector<std::string> names;
    for (const auto& bank : table()) names.emplace_back(bank.name);
    return names;
}

std::shared_ptr<platform::Image> RepaymentSupportBanks::BankMarkFromName(const std::string& name) {
    const Bank* bank = find(name);
    return bank ? platform::Image::named(bank->logoFile) : nullptr;
}

std::optional<int> RepaymentSupportBanks::TimeFromBankName(const std::string& name) {
    const Bank* bank = find(name);
    // An empty optional keeps an unknown bank apart from one with 0 days, such as "中信银行".
    if (!bank) return std::nullopt;
    return bank->days;
}

std::string RepaymentSupportBanks::arrivalDateText(const std::string& name) {
    const CalendarDay day = Algorithm::afterTodayCalendar(TimeFromBankName(name).value_or(0));
    // In UTF-8 the three characters take 9 bytes and three ints at most 11 each, so 9 + 33 + 1 for
    // the terminator is 43, which fits in 48.
    char text[48];
    std::snprintf(text, sizeof text, "%d年%d月%d日", day.year, day.month, day.day);
    return text;
}

}  // namespace pos
