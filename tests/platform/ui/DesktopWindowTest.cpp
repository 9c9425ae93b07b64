// The desktop window under a virtual display: it shows a sample screen and turns a mouse
// click into a tap. Skipped when the virtual display cannot start.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#if __has_include(<SDL.h>)
#include <SDL.h>
#define HAVE_SDL_EVENTS 1
#endif

extern char** environ;

using namespace platform;

namespace {

// A virtual X display, ended when the object goes. The server picks a free display number
// itself and writes it to a pipe once it accepts connections, so tests started side by side
// never share (and then lose) one server.
class VirtualDisplay {
public:
    bool start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "800x1000x24", "-nolisten", "tcp", nullptr};
        int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            pid_ = 0;
            close(fds[0]);
            return false;
        }
        std::string number;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (number.find('\n') == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fds[0], POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[16];
            ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;  // the server ended before it was ready
            number.append(buffer, static_cast<size_t>(n));
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            stop();
            return false;
        }
        name_ = ":" + number.substr(0, number.find('\n'));
        return true;
    }
    const std::string& name() const { return name_; }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = 0;
    }
    ~VirtualDisplay() { stop(); }

private:
    pid_t pid_ = 0;
    std::string name_;
};

}  // namespace

TEST(DesktopWindow, ShowsTheKeyWindowUnderAVirtualDisplay) {
    VirtualDisplay display;
    if (!display.start()) GTEST_SKIP() << "Xvfb could not start";
    setenv("DISPLAY", display.name().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    if (!DesktopWindow::displayAvailable()) GTEST_SKIP() << "no SDL video on the virtual display";

    Application::shared().reset();
    auto root = std::make_shared<ViewController>();
    root->view()->setBackgroundColor(Color::rgb255(245, 245, 245));
    auto button = std::make_shared<Button>(Rect(40, 300, 240, 44));
    button->setBackgroundColor(Color::rgb255(0, 107, 187));
    button->setTitle("登录");
    int taps = 0;
    button->addTarget(nullptr, [&](Control&) { ++taps; }, TouchUpInside);
    auto label = std::make_shared<Label>(Rect(0, 100, 320, 40));
    label->setText("欢迎使用");
    label->setTextAlignment(TextAlignment::Center);
    root->view()->addSubview(button);
    root->view()->addSubview(label);
    struct Log : TextFieldDelegate {
        bool textFieldShouldChangeCharacters(TextField&, TextRange r, const std::string& s) override {
            changes.push_back(std::to_string(r.location) + "," + std::to_string(r.length) + ":" + s);
            return true;
        }
        bool textFieldShouldReturn(TextField&) override {
            ++returns;
            return true;
        }
        std::vector<std::string> changes;
        int returns = 0;
    } log;
    auto field = std::make_shared<TextField>(Rect(40, 200, 240, 40));
    field->borderStyle = TextBorderStyle::RoundedRect;
    field->delegate = &log;
    root->view()->addSubview(field);
    auto window = std::make_shared<Window>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();

    auto desktop = DesktopWindow::open(1.0);
    ASSERT_TRUE(desktop);
    desktop->presentFrame();
    auto shot = desktop->screenshot();
    ASSERT_TRUE(shot);
    EXPECT_TRUE(shot->writePNG(UIDriver::outputPath("desktop-window.png")));
    EXPECT_EQ(shot->pixelWidth(), 320);
    EXPECT_EQ(shot->pixelHeight(), 568);
    EXPECT_EQ(shot->pixel(5, 5), (Pixel{245, 245, 245, 255}));
    EXPECT_EQ(shot->pixel(45, 305), (Pixel{0, 107, 187, 255}));

#ifdef HAVE_SDL_EVENTS
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_LEFT;
    down.button.x = 160;
    down.button.y = 322;
    SDL_Event up = down;
    up.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&down);
    SDL_PushEvent(&up);
    desktop->pumpEvents();
    EXPECT_EQ(taps, 1);

    // A click in the text field focuses it; typed text and the editing keys go through its
    // delegate as the phone's keyboard would.
    down.button.y = up.button.y = 220;
    SDL_PushEvent(&down);
    SDL_PushEvent(&up);
    desktop->pumpEvents();
    ASSERT_TRUE(field->isFirstResponder());
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::snprintf(text.text.text, sizeof text.text.text, "%s", "卡12");
    SDL_PushEvent(&text);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_BACKSPACE;
    SDL_PushEvent(&key);
    key.key.keysym.sym = SDLK_RETURN;
    SDL_PushEvent(&key);
    desktop->pumpEvents();
    EXPECT_EQ(field->text(), "卡1");
    EXPECT_EQ(log.changes, (std::vector<std::string>{"0,0:卡12", "2,1:"}));
    EXPECT_EQ(log.returns, 1);
    desktop->presentFrame();
    auto typed = desktop->screenshot();
    ASSERT_TRUE(typed);
    EXPECT_TRUE(typed->writePNG(UIDriver::outputPath("desktop-window-typed.png")));
    field->resignFirstResponder();
#endif
    field->delegate = nullptr;
    desktop.reset();
    Application::shared().reset();
}
