// Frames per second of a full 320 x 568 screen: a navigation bar, a header of labels and a
// table of text cells, rendered at the screen's scale. The ratio against drawing the same
// texts straight into a context shows what the view tree costs; the two are measured in
// alternating rounds and the medians compared, so a busy machine slows both alike. Both make
// the same result, a new picture of the frame: one fresh buffer drawn into and taken over as
// the picture, without a copy.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

using namespace platform;

namespace {

class Records : public ViewController, public TableViewDataSource {
public:
    void viewDidLoad() override {
        setTitle("交易记录");
        auto header = std::make_shared<Label>(Rect(0, 64, 320, 40));
        header->setText("今日消费 12 笔 合计 ￥ 1234.56");
        header->setTextAlignment(TextAlignment::Center);
        view()->addSubview(header);
        table = std::make_shared<TableView>(Rect(0, 104, 320, 464));
        table->dataSource = this;
        view()->addSubview(table);
    }
    int numberOfRows(TableView&, int) override { return 200; }
    std::shared_ptr<TableViewCell> cellForRow(TableView& t, IndexPath ip) override {
        auto cell = t.dequeueReusableCell("Cell");
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "Cell");
        cell->textLabel()->setText("消费 " + std::to_string(1000 + ip.row));
        cell->detailTextLabel()->setText("￥ " + std::to_string(ip.row) + ".00");
        return cell;
    }
    std::shared_ptr<TableView> table;
};

template <typename F>
double perSecond(F frame, double seconds) {
    auto start = std::chrono::steady_clock::now();
    int frames = 0;
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        frame(frames);
        ++frames;
    }
    return frames / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    auto records = std::make_shared<Records>();
    auto nav = std::make_shared<NavigationController>(records);
    auto window = std::make_shared<Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();

    auto treeFrame = [&](int i) {
        records->table->setContentOffset({0, double(i % 50) * 7});
        window->renderImage(2);
    };

    // Baseline: the same visible texts drawn straight into a context of the same size, which
    // then becomes the frame's picture as the window's surface does.
    auto flatFrame = [&](int i) {
        auto ctx = GraphicsContext::makeImageContext({320, 568}, false, 2);
        ctx->setFillColor(Color::whiteColor());
        ctx->fillRect(Rect(0, 0, 320, 568));
        TextLayout::draw(*ctx, "交易记录", Point{128, 30}, Font::boldSystemFont(17), Color::blackColor());
        TextLayout::draw(*ctx, "今日消费 12 笔 合计 ￥ 1234.56", Point{40, 74}, Font::systemFont(17), Color::blackColor());
        for (int r = 0; r < 11; ++r) {
            TextLayout::draw(*ctx, "消费 " + std::to_string(1000 + r + i % 50), Point{15, 116.0 + r * 44},
                             Font::boldSystemFont(17), Color::blackColor());
            TextLayout::draw(*ctx, "￥ " + std::to_string(r) + ".00", Point{250, 116.0 + r * 44}, Font::systemFont(17),
                             Color::grayColor());
        }
        GraphicsContext::takeImage(std::move(ctx));
    };

    std::vector<double> trees, flats;
    for (int round = 0; round < 7; ++round) {
        trees.push_back(perSecond(treeFrame, 0.4));
        flats.push_back(perSecond(flatFrame, 0.4));
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double tree = median(trees), flat = median(flats);

    std::printf("full screen through the view tree: %.1f frames/s\n", tree);
    std::printf("same texts drawn directly:         %.1f frames/s\n", flat);
    std::printf("ratio (view tree / direct):        %.2f\n", tree / flat);
    std::printf("cost per frame (view tree / direct): %.2f\n", flat / tree);
    return 0;
}
