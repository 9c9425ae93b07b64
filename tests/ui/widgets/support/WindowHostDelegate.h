#pragma once
// The application delegate of a widget test: it hands the application one window of its own,
// which the test fills with the screen under test.
#include <memory>

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace widgettest {

class WindowHostDelegate : public platform::ApplicationDelegate {
public:
    std::shared_ptr<platform::Window> mainWindow() const override { return window; }
    std::shared_ptr<platform::Window> window = std::make_shared<platform::Window>();
};

}  // namespace widgettest
