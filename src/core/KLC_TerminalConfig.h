#pragma once
// The chosen reader's capabilities, as its device information reports them.

namespace pos {

struct KLC_TerminalConfig {
    bool isSuportAudio = false;      // audio-jack link
    bool isSuportBT = false;         // Bluetooth
    bool isSuportUSB = false;        // USB
    bool isSuportMagCard = false;    // magnetic stripe
    bool isSuportICC = false;        // chip cards
    bool isSuportRF = false;         // contactless cards
    bool isSuportPrinter = false;    // printer
    bool isSuportSignature = false;  // signature on the reader

    bool operator==(const KLC_TerminalConfig&) const = default;
};

}  // namespace pos
