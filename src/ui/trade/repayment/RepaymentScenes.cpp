/*
 * Tells the platform storyboard how to build the chooser, the form and the confirmation, and which
 * segue leads from one to the next. Each factory makes a new controller when it is called, so a
 * scene carries no input over from an earlier visit.
 */
#include "ui/trade/repayment/RepaymentScenes.h"

#include <memory>

#include "platform/ui/Storyboard.h"
#include "ui/trade/repayment/IssueBankTableViewController.h"
#include "ui/trade/repayment/RepaymentConfirmTableViewController.h"
#include "ui/trade/repayment/RepaymentViewController.h"

namespace pos {

void RepaymentScenes::registerAll() {
    using platform::Storyboard;
    Storyboard::registerScene(kStoryboard, kChooserScene, [] { return std::make_shared<IssueBankTableViewController>(); });
    Storyboard::registerScene(kStoryboard, kFormScene, [] { return std::make_shared<RepaymentViewController>(); });
    Storyboard::registerScene(kStoryboard, kConfirmScene,
                              [] { return std::make_shared<RepaymentConfirmTableViewController>(); });
    Storyboard::registerSegue(kStoryboard, kChooserScene, IssueBankTableViewController::kFormSegue, kFormScene);
    Storyboard::registerSegue(kStoryboard, kFormScene, RepaymentViewController::kConfirmSegue, kConfirmScene);
}

}  // namespace pos
