#pragma once
// An audio-jack card reader on the headset cable. It decodes the phone's F2F frames,
// echoes the boot ('P'), cancel ('C') and shut-down ('S') messages, acknowledges every
// data sub-frame with 'A' numbered one above it, reassembles the command, and answers with
// the handler's progress messages ('M') and its answer in acknowledged sub-frames ('D'),
// resending a sub-frame on 'N' or when no acknowledgement comes. Faults can be scripted.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/HeadsetPeer.h"
#include "platform/foundation/Bytes.h"
#include "sim/audioreader/AudioFrame.h"
#include "sim/audioreader/PhoneWaveDecoder.h"
#include "sim/audioreader/ReaderWaveEncoder.h"

namespace sim {

class AudioReader : public platform::HeadsetPeer {
public:
    struct Reply {
        std::vector<platform::Bytes> progress;  // sent as 'M' messages before the answer
        platform::Bytes answer;                 // sent as a 'D' message
        double delaySeconds = 0.05;             // after the command's last acknowledgement
        bool silent = false;                    // no answer at all
    };
    using CommandHandler = std::function<Reply(const platform::Bytes& command)>;

    struct Faults {
        int nakDataFrames = 0;      // the next data sub-frames get 'N' instead of 'A'
        int ignoreDataFrames = 0;   // the next data sub-frames get no answer
        int ignoreBoots = 0;        // the next boot messages get no echo
        int nakBoots = 0;           // the next boot messages get 'N' instead of their echo
        int ignoreCancels = 0;      // the next cancel messages get no echo
        int ignoreShutdowns = 0;
        int corruptAnswerFrames = 0;  // the next answer sub-frames go out with a wrong LRC
    };

    struct Record {
        char direction;  // '<' received from the phone, '>' sent to the phone
        char type;
        uint16_t number;
        size_t length;
        bool last;
    };

    struct Config {
        size_t maxFrameData = 512;
        double ackWaitSeconds = 2.0;  // for the phone's acknowledgement of an answer sub-frame
        int answerResends = 3;
        ReaderWaveEncoder::Settings wave;
    };

    AudioReader() : AudioReader(Config()) {}
    explicit AudioReader(const Config& config);

    // Default handler: the answer is the command followed by 90 00, no progress.
    void setHandler(CommandHandler handler);
    void setFaults(const Faults& faults);

    std::vector<Record> records() const;
    std::vector<platform::Bytes> commands() const;
    int boots() const;
    // The data of the last boot message: the phone's link parameters.
    platform::Bytes lastBootData() const;
    // True while an answer is waiting for acknowledgements.
    bool answering() const;
    void clearRecords();

    // HeadsetPeer, on the cable's thread.
    void receiveFromPhone(const int16_t* samples, size_t count) override;
    void sendToPhone(int16_t* samples, size_t count) override;

private:
    struct Timer {
        uint64_t due;
        std::function<void()> action;
    };

    void onFrame(const platform::Bytes& bytes);
    void onData(const AudioFrame& frame);
    void sendFrame(const platform::Bytes& frame);
    void startAnswer(const Reply& reply);
    void sendAnswerFrame();
    void answerAcknowledged();
    void after(double seconds, std::function<void()> action);
    uint64_t endOfOutput() const { return clock_ + output_.size(); }
    void runTimers();

    const Config config_;
    mutable std::mutex mutex_;
    CommandHandler handler_;
    Faults faults_;
    PhoneWaveDecoder decoder_;
    ReaderWaveEncoder encoder_;
    std::deque<int16_t> output_;
    uint64_t clock_ = 0;  // samples sent to the phone so far: the reader's time
    std::vector<Timer> timers_;
    uint64_t generation_ = 0;  // bumped by cancel and boot: stale timers do nothing

    // Command being received.
    platform::Bytes command_;
    bool commandOpen_ = false;
    uint16_t commandFirst_ = 0;
    int lastAckedNumber_ = -1;
    // Answer being sent.
    std::vector<platform::Bytes> answerFrames_;
    size_t answerIndex_ = 0;
    int answerTries_ = 0;
    uint16_t answerBase_ = 0x100;

    std::vector<Record> records_;
    std::vector<platform::Bytes> commands_;
    int boots_ = 0;
    platform::Bytes bootData_;
};

}  // namespace sim
