/*
 * Enters the transfer screens and the moves between them into the storyboard registry, under the
 * one storyboard name in TransferScenes::kStoryboard. Two small helpers fill in that name, and
 * registerAll calls them first for the scenes and then for the segues. Scene and segue names come
 * from constants of the screen classes, so a renamed constant carries through here by itself.
 */
#include "ui/trade/transfer/TransferScenes.h"

#include <memory>

#include "platform/ui/Storyboard.h"
#include "ui/trade/transfer/IDHistoryTableViewController.h"
#include "ui/trade/transfer/PrivateTransferInfoConfirmViewController.h"
#include "ui/trade/transfer/PrivateTransferOutViewController.h"
#include "ui/trade/transfer/PublicTransferInfoConfirmViewController.h"
#include "ui/trade/transfer/PublicTransferViewController.h"
#include "ui/trade/transfer/TransferInViewController.h"
#include "ui/trade/transfer/TransferRecordsView.h"

namespace pos {

namespace {

// Screen needs a static kScene and a default constructor, because the factory calls make_shared
// with no arguments. Each run of the factory builds a new screen object.
template <typename Screen>
void registerTransferScene(bool initial = false) {
    platform::Storyboard::registerScene(
        TransferScenes::kStoryboard, Screen::kScene, [] { return std::make_shared<Screen>(); }, initial);
}

void registerTransferSegue(const char* from, const char* segue, const char* to) {
    platform::Storyboard::registerSegue(TransferScenes::kStoryboard, from, segue, to);
}

}  // namespace

void TransferScenes::registerAll() {
    // The payee screen alone passes true; the others keep the default false and are reached by
    // segue.
    registerTransferScene<TransferInViewController>(true);
    registerTransferScene<PrivateTransferOutViewController>();
    registerTransferScene<PublicTransferViewController>();
    registerTransferScene<PrivateTransferInfoConfirmViewController>();
    registerTransferScene<PublicTransferInfoConfirmViewController>();
    registerTransferScene<IDHistoryTableViewController>();
    registerTransferScene<TransferRecordsView>();
    registerTransferSegue(TransferInViewController::kScene, TransferInViewController::kPayerSegue,
                          PrivateTransferOutViewController::kScene);
    registerTransferSegue(TransferInViewController::kScene, TransferInViewController::kPublicSegue,
                          PublicTransferViewController::kScene);
    registerTransferSegue(TransferInViewController::kScene, TransferInViewController::kRecordsSegue,
                          TransferRecordsView::kScene);
    // Both payer forms lead to the same history scene, each through its own segue constant, so the
    // pair of source and segue tells them apart.
    registerTransferSegue(PrivateTransferOutViewController::kScene, PrivateTransferOutViewController::kHistorySegue,
                          IDHistoryTableViewController::kScene);
    registerTransferSegue(PublicTransferViewController::kScene, PublicTransferViewController::kHistorySegue,
                          IDHistoryTableViewController::kScene);
    registerTransferSegue(PrivateTransferOutViewController::kScene, PrivateTransferOutViewController::kConfirmSegue,
                          PrivateTransferInfoConfirmViewController::kScene);
    registerTransferSegue(PublicTransferViewController::kScene, PublicTransferViewController::kConfirmSegue,
                          PublicTransferInfoConfirmViewController::kScene);
}

}  // namespace pos
