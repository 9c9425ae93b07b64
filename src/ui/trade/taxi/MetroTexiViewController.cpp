/*
 * Loads the inherited fare screen, then refreshes its offer tip.
 */
#include "ui/trade/taxi/MetroTexiViewController.h"

namespace pos {

void MetroTexiViewController::viewDidLoad() {
    MongoTexiViewController::viewDidLoad();
    showOffer();
}

}  // namespace pos
