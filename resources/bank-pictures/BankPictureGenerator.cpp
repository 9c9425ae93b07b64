// Draws the repayment banks' logos into the folder given as the only argument: one round logo
// per bank, in a colour of its own with two characters of the bank's name.
#include <string>
#include <vector>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextLayout.h"
#include "resources/PictureSheet.h"

using namespace platform;

namespace {

using picture_sheet::Picture;

// The pointers refer to string literals, which live as long as the program, so the table can be
// copied without owning any text.
struct BankLogo {
    const char* file;
    const char* mark;
};

// The table is built on the first call and shared by reference afterwards. Order matters: a logo's
// position picks its colour in logoColor, so a row inserted in the middle recolours the banks
// after it, while one added at the end changes no others.
const std::vector<BankLogo>& bankLogos() {
    static const std::vector<BankLogo> logos = {
        {"zhongguo", "中国"},   {"nongye", "农业"},    {"zhongxin", "中信"},   {"xingye", "兴业"},
        {"minsheng", "民生"},   {"guangda", "光大"},   {"pingan", "平安"},     {"huaxia", "华夏"},
        {"pufa", "浦发"},       {"dongya", "东亚"},    {"guangfa", "广发"},    {"huaqi", "花旗"},
        {"zhada", "渣打"},      {"nanyangshangye", "南洋"}, {"shanghai", "上海"}, {"shaoxing", "绍兴"},
        {"ningxia", "宁夏"},    {"dalian", "大连"},    {"haerbin", "哈尔"},    {"chongqing", "重庆"},
        {"shengjing", "盛京"},  {"guangdongnanyue", "南粤"}, {"wenzhou", "温州"}, {"weishang", "徽商"},
        {"baoshang", "包商"},   {"taizhou", "台州"},   {"qingdao", "青岛"},    {"chongqingnongcunshangye", "渝农"},
        {"wulumuqi", "乌市"},   {"guangzhou", "广州"}, {"jiangsu", "江苏"},    {"nanjing", "南京"},
        {"qinghai", "青海"},    {"neimenggu", "蒙银"}, {"ningbo", "宁波"},     {"zhejiangtainongshangye", "泰隆"},
        {"zhejiangchouzhoushangye", "稠州"}, {"zhejiangmintaishangye", "民泰"}, {"shanghainongshang", "沪农"},
        {"chengdunongshang", "成农"}, {"nongcunxinyonghezuoshe", "闽信"}, {"qinghainongxin", "青信"},
        {"yinzhou", "鄞州"},
    };
    return logos;
}

// The index wraps round the eight colours, so a longer bank list needs no new ones: pufa, at index
// 8, gets 8 % 8 = 0, the same red as zhongguo.
Color logoColor(size_t index) {
    static const std::vector<Color> palette = {
        Color::rgb255(196, 30, 58), Color::rgb255(0, 128, 96),  Color::rgb255(200, 40, 40), Color::rgb255(0, 70, 150),
        Color::rgb255(0, 110, 60),  Color::rgb255(110, 40, 140), Color::rgb255(230, 100, 20), Color::rgb255(30, 90, 170),
    };
    return palette[index % palette.size()];
}

void bankLogo(GraphicsContext& c, Size s, const std::string& mark, const Color& color) {
    c.setFillColor(color);
    // A margin of one on each side keeps the disc's edge inside the picture: at 40 x 40 it spans 1
    // to 39.
    c.fillEllipse({1, 1, s.width - 2, s.height - 2});
    TextAttributes text;
    text.font = Font::boldSystemFont(11);
    text.color = Color::whiteColor();
    text.alignment = TextAlignment::Center;
    // The 16-high text band is centred on the disc; at height 40 it runs from 12 to 28.
    TextLayout::draw(c, mark, {0, s.height / 2 - 8, s.width, 16}, text);
}

std::vector<Picture> pictures() {
    std::vector<Picture> all;
    const auto& logos = bankLogos();
    for (size_t i = 0; i < logos.size(); ++i) {
        const std::string mark = logos[i].mark;
        const Color color = logoColor(i);
        // The lambda holds its own copies of the mark and colour, because it is run after this
        // function has returned and its locals are gone.
        all.push_back({std::string(logos[i].file) + ".png", {40, 40},
                       [mark, color](GraphicsContext& c, Size s) { bankLogo(c, s, mark, color); }});
    }
    return all;
}

}  // namespace

int main(int argc, char** argv) { return picture_sheet::writeAll(argc, argv, pictures()); }
