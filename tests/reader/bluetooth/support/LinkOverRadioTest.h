#pragma once
// The fixture of tests that drive the link manager over the virtual radio: the link's log when
// LINK_LOG is set, the clock at half speed with the reader's own time-outs kept real, a radio
// of its own; at the end the manager is released and the radio emptied, whatever was added.
#include <gtest/gtest.h>

#include <memory>

#include "LinkTestSupport.h"
#include "platform/ble/VirtualRadio.h"

namespace linktest {

class LinkOverRadioTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<platform::VirtualRadio> radio;
    std::shared_ptr<CountingManager> manager;
};

}  // namespace linktest
