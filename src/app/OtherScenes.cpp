/*
 * Ties each scene identifier of the "Other" storyboard to a factory for its screen. registerAll()
 * has to run before one of these scenes is asked for by its identifier.
 */
#include "app/OtherScenes.h"

#include <memory>

#include "app/AboutViewController.h"
#include "app/AnswerViewController.h"
#include "app/HelpInfoView.h"
#include "app/HelpTableViewController.h"
#include "app/ModifyPsw.h"
#include "app/SettingsTableViewController.h"
#include "app/SuggestionViewController.h"
#include "barcode/ScanViewController.h"
#include "platform/ui/Storyboard.h"

namespace pos {

namespace {

// The factory makes a new screen on each call, so no state carries over between showings; Screen
// needs a constructor without arguments.
template <typename Screen>
void registerScreen(const char* scene) {
    platform::Storyboard::registerScene(OtherScenes::kStoryboard, scene, [] { return std::make_shared<Screen>(); });
}

}  // namespace

void OtherScenes::registerAll() {
    registerScreen<SettingsTableViewController>(SettingsTableViewController::kScene);
    registerScreen<ModifyPsw>(ModifyPsw::kScene);
    registerScreen<AboutViewController>(AboutViewController::kScene);
    registerScreen<HelpTableViewController>(HelpTableViewController::kScene);
    registerScreen<AnswerViewController>(AnswerViewController::kScene);
    registerScreen<HelpInfoView>(HelpInfoView::kScene);
    registerScreen<SuggestionViewController>(SuggestionViewController::kScene);
    // The scan screen registers itself through its own function, not through the template above.
    ScanViewController::registerScene();
}

}  // namespace pos
