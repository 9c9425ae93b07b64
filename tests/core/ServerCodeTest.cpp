/*
 * Checks the lookup table that turns two-character host result codes into display texts, first
 * alone and then with derived tables on top. A derived constructor adds its rows after the base
 * constructor has filled in the common ones, so a lookup in the derived object sees both sets,
 * with its own row winning on a clash. Most tests read the shared instances, which live for the
 * whole test process. A test that changes rows therefore works on a local table, otherwise its
 * change would show up in the tests that run after it.
 */
#include "core/ServerCode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using pos::ServerCode;

// Texts are compared byte for byte, so spacing and punctuation count: the row for A1 has a
// full-width comma, and SG has a comma without a space after it. Codes are written in upper case,
// the form a lookup converts its argument to. The length of this array also serves as the expected
// table size, so a new host code needs a row here as well.
const ServerCode::Entry kExpected[] = {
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

// A service table layered on the base one, as the service trades build theirs.
class LayeredServerCode : public ServerCode {
public:
    // Hides the base function of the same name. Without it, LayeredServerCode::sharedInstance()
    // would resolve to the inherited one and hand out a plain ServerCode. The static local is
    // built on the first call, and C++ guarantees that this happens once even with several
    // threads.
    static std::shared_ptr<LayeredServerCode> sharedInstance() {
        static const auto instance = std::make_shared<LayeredServerCode>();
        return instance;
    }
    // The base constructor has already run at this point, so D1 meets an existing row and replaces
    // it, while G0 and g1 are new.
    LayeredServerCode() {
        static const Entry own[] = {{"D1", "D1服务自有文本"}, {"G0", "G0服务码"}, {"g1", "g1小写码"}};
        addEntries(own);
    }
};

// A table that derives from the layered one and adds nothing.
class SecondLayerServerCode : public LayeredServerCode {
public:
    // Needed again at this level, since the inherited function would return the LayeredServerCode
    // object instead of one of this class.
    static std::shared_ptr<SecondLayerServerCode> sharedInstance() {
        static const auto instance = std::make_shared<SecondLayerServerCode>();
        return instance;
    }
};

TEST(ServerCodeTest, EveryHostCodeGivesItsText) {
    auto table = ServerCode::sharedInstance();
    for (const auto& expected : kExpected) {
        // The code is streamed into the message because a failure inside the loop would otherwise
        // not tell which row was wrong.
        EXPECT_EQ(table->getServerCodeDesc(expected.code), expected.message) << expected.code;
    }
    // The loop only proves that the listed rows are present. A surplus row in the table would pass
    // it, and this count is what catches that.
    EXPECT_EQ(table->serverCode().size(), std::size(kExpected));
}

TEST(ServerCodeTest, LookupUpperCasesAndFallsBackToOtherError) {
    auto table = ServerCode::sharedInstance();
    EXPECT_EQ(table->getServerCodeDesc("a0"), "A0校验错, 请重新签到");
    EXPECT_EQ(table->getServerCodeDesc("sg"), "SG用户无效,请重新登录");
    // 08 has no row in the list above. The empty code and 000 get the same fallback: 000 starts
    // with the valid code 00, but the whole code has to match, not its beginning.
    EXPECT_EQ(table->getServerCodeDesc("08"), "其他错误");
    EXPECT_EQ(table->getServerCodeDesc(""), "其他错误");
    EXPECT_EQ(table->getServerCodeDesc("000"), "其他错误");
}

TEST(ServerCodeTest, ServiceTablesAddAndReplaceForThemselvesOnly) {
    auto base = ServerCode::sharedInstance();
    auto layered = LayeredServerCode::sharedInstance();
    EXPECT_EQ(layered->getServerCodeDesc("51"), "51余额不足, 请查询");
    EXPECT_EQ(layered->getServerCodeDesc("D1"), "D1服务自有文本");
    // Read after the layered table was built, so this shows that replacing D1 there left the base
    // table's row alone.
    EXPECT_EQ(base->getServerCodeDesc("D1"), "D1卡片DCC交易不支持");
    EXPECT_EQ(base->getServerCodeDesc("G0"), "其他错误");
    EXPECT_EQ(layered->getServerCodeDesc("g0"), "G0服务码");
    // An entry stored in lower case cannot be found: lookups upper-case the code.
    EXPECT_EQ(layered->getServerCodeDesc("g1"), "其他错误");

    auto second = SecondLayerServerCode::sharedInstance();
    // The second layer adds no rows itself, so this text can only have come through the
    // constructor of the class between it and the base.
    EXPECT_EQ(second->getServerCodeDesc("D1"), "D1服务自有文本");
    EXPECT_EQ(second->serverCode().size(), std::size(kExpected) + 2);  // D1 replaced, G0 and g1 added
}

TEST(ServerCodeTest, EachClassKeepsOneSharedInstance) {
    EXPECT_EQ(ServerCode::sharedInstance(), ServerCode::sharedInstance());
    EXPECT_EQ(LayeredServerCode::sharedInstance(), LayeredServerCode::sharedInstance());
    // The two pointers have different class types, so both are cast to void* to compare plain
    // object addresses.
    EXPECT_NE(static_cast<void*>(ServerCode::sharedInstance().get()),
              static_cast<void*>(LayeredServerCode::sharedInstance().get()));
}

TEST(ServerCodeTest, AnEmptyMessageIsReturnedAsIs) {
    // A local object, because the row for 00 is replaced below and the shared instance must keep
    // its text.
    ServerCode table;
    table.setServerCode("ZZ", "");
    // A stored empty text is a hit and differs from a missing code, which would give the fallback
    // text. The lower-case argument still finds the row stored as ZZ.
    EXPECT_EQ(table.getServerCodeDesc("zz"), "");
    table.setServerCode("00", "replaced");
    EXPECT_EQ(table.getServerCodeDesc("00"), "replaced");
    EXPECT_EQ(ServerCode::sharedInstance()->getServerCodeDesc("00"), "00交易成功");
}

}  // namespace
