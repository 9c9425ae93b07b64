#pragma once
// The scenes of the credit-card repayment in storyboard "Other": the bank chooser (which the
// products tab opens), the form it leads to and the confirmation the form leads to.
namespace pos {

class RepaymentScenes {
public:
    static constexpr const char* kStoryboard = "Other";
    static constexpr const char* kChooserScene = "CreditCardIssueBank";
    static constexpr const char* kFormScene = "Repayment";
    static constexpr const char* kConfirmScene = "RepaymentConfirm";

    static void registerAll();
};

}  // namespace pos
