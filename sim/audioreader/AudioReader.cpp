/*
 * Plays a card reader at the far end of an audio jack. Samples from the phone pass through the
 * decoder to onFrame; replies are encoded into output_, which sendToPhone drains. Time is counted
 * in samples handed to the phone, so delays and resends advance just as sendToPhone is called.
 * onData gathers a command and passes it to the handler, whose answer goes out one frame at a
 * time, each waiting for the phone's acknowledgement. The entry points take mutex_, and onFrame,
 * the timers and the handler run with it held.
 */
#include "sim/audioreader/AudioReader.h"

#include <algorithm>

#include "platform/foundation/Timeout.h"

namespace sim {

// The decoder gets samples per bit as a fraction: 44100 samples at 4000 baud would be 11.025.
// Until setHandler is called, a command is answered with its own bytes followed by 0x90 0x00. The
// sink keeps this, so the reader must stay at its address.
AudioReader::AudioReader(const Config& config)
    : config_(config),
      decoder_(static_cast<double>(config.wave.sampleRate) / config.wave.baudRate),
      encoder_(config.wave) {
    handler_ = [](const platform::Bytes& command) {
        Reply reply;
        reply.answer = command;
        reply.answer.push_back(0x90);
        reply.answer.push_back(0x00);
        return reply;
    };
    decoder_.setSink([this](const platform::Bytes& frame) { onFrame(frame); });
}

// The handler is called with mutex_ held, so it must not call methods of this reader that lock it;
// the mutex is not recursive.
void AudioReader::setHandler(CommandHandler handler) {
    std::lock_guard<std::mutex> guard(mutex_);
    handler_ = std::move(handler);
}

// Replaces the counters still running down, so unused faults from an earlier call are lost.
void AudioReader::setFaults(const Faults& faults) {
    std::lock_guard<std::mutex> guard(mutex_);
    faults_ = faults;
}

std::vector<AudioReader::Record> AudioReader::records() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return records_;
}

std::vector<platform::Bytes> AudioReader::commands() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return commands_;
}

int AudioReader::boots() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return boots_;
}

platform::Bytes AudioReader::lastBootData() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return bootData_;
}

// True from the first answer frame until the last is acknowledged or the answer is dropped; the
// delay before an answer does not count.
bool AudioReader::answering() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return answerIndex_ < answerFrames_.size();
}

// The boot count and boot data are kept.
void AudioReader::clearRecords() {
    std::lock_guard<std::mutex> guard(mutex_);
    records_.clear();
    commands_.clear();
}

void AudioReader::receiveFromPhone(const int16_t* samples, size_t count) {
    std::lock_guard<std::mutex> guard(mutex_);
    decoder_.push(samples, count);  // frames come back through onFrame
}

// Silence advances the clock too, so timers run with nothing to send. They are checked after the
// block is filled, so what they queue is heard from the next block on.
void AudioReader::sendToPhone(int16_t* samples, size_t count) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (size_t i = 0; i < count; ++i) {
        if (output_.empty()) {
            samples[i] = 0;
        } else {
            samples[i] = output_.front();
            output_.pop_front();
        }
        ++clock_;
    }
    runTimers();
}

void AudioReader::runTimers() {
    // An action may add or clear timers, which would upset the loop's index. So it is moved out
    // and erased before it runs, and the scan then starts again from the beginning.
    for (bool ran = true; ran;) {
        ran = false;
        for (size_t i = 0; i < timers_.size(); ++i) {
            if (timers_[i].due > clock_) continue;
            auto action = std::move(timers_[i].action);
            timers_.erase(timers_.begin() + static_cast<long>(i));
            action();
            ran = true;
            break;
        }
    }
}

void AudioReader::after(double seconds, std::function<void()> action) {
    const auto delay = static_cast<uint64_t>(seconds * config_.wave.sampleRate);
    // The action remembers the current generation. A boot or cancel raises the number, so work
    // scheduled before it does nothing. The delay is converted to samples: half a second at 44100
    // is 22050.
    const uint64_t generation = generation_;
    timers_.push_back({endOfOutput() + delay, [this, generation, action = std::move(action)] {
                           if (generation == generation_) action();
                       }});
}

void AudioReader::sendFrame(const platform::Bytes& frame) {
    // Parsing does not check the LRC, so a deliberately corrupted answer frame is recorded as
    // well.
    if (auto parsed = AudioFrame::parse(frame))
        records_.push_back({'>', static_cast<char>(parsed->type), parsed->number, parsed->data.size(), parsed->last});
    const std::vector<int16_t> wave = encoder_.encode(frame);
    output_.insert(output_.end(), wave.begin(), wave.end());
}

void AudioReader::onFrame(const platform::Bytes& bytes) {
    std::string why;
    const auto frame = AudioFrame::parse(bytes, &why);
    // Bytes that do not form a frame get neither a record nor a reply.
    if (!frame) return;
    records_.push_back({'<', static_cast<char>(frame->type), frame->number, frame->data.size(), frame->last});
    switch (frame->type) {
        case 'P':
            // Counted and stored before the faults are applied, so ignored and refused boots show
            // up in boots() and lastBootData() too.
            ++boots_;
            bootData_ = frame->data;
            if (faults_.ignoreBoots > 0) {
                --faults_.ignoreBoots;
                return;
            }
            if (faults_.nakBoots > 0) {
                --faults_.nakBoots;
                sendFrame(AudioFrame::build('N', frame->number, {}, true));
                return;
            }
            ++generation_;
            timers_.clear();
            answerFrames_.clear();
            commandOpen_ = false;
            // -1 matches no frame number, so the first command after a boot may reuse the last
            // acknowledged number.
            lastAckedNumber_ = -1;
            sendFrame(AudioFrame::build('P', frame->number, frame->data, true));
            return;
        case 'C':
            if (faults_.ignoreCancels > 0) {
                --faults_.ignoreCancels;
                return;
            }
            // Stop talking, drop the command and answer under way, confirm.
            ++generation_;
            timers_.clear();
            // Without this the confirmation would be heard after the rest of the interrupted
            // answer.
            output_.clear();
            answerFrames_.clear();
            commandOpen_ = false;
            sendFrame(AudioFrame::build('C', frame->number, {}, true));
            return;
        case 'S':
            if (faults_.ignoreShutdowns > 0) {
                --faults_.ignoreShutdowns;
                return;
            }
            sendFrame(AudioFrame::build('S', frame->number, {}, true));
            return;
        case 'D':
            onData(*frame);
            return;
        case 'A':
            // With no answer open, an acknowledgement or refusal is ignored.
            if (answerIndex_ < answerFrames_.size()) answerAcknowledged();
            return;
        case 'N':
            if (answerIndex_ < answerFrames_.size()) sendAnswerFrame();
            return;
        default:
            return;
    }
}

void AudioReader::onData(const AudioFrame& frame) {
    if (faults_.ignoreDataFrames > 0) {
        --faults_.ignoreDataFrames;
        return;
    }
    // A frame before the last can be checked at once by its own LRC; the last has to wait until
    // the command is complete.
    if (faults_.nakDataFrames > 0 || (!frame.last && !frame.ownChecksumMatches())) {
        if (faults_.nakDataFrames > 0) --faults_.nakDataFrames;
        sendFrame(AudioFrame::build('N', static_cast<uint16_t>(frame.number + 1), {}, true));
        return;
    }
    const uint16_t ack = static_cast<uint16_t>(frame.number + 1);
    // A repeated frame is acknowledged again but not added, or its bytes would stand in the
    // command twice.
    if (static_cast<int>(frame.number) == lastAckedNumber_) {
        sendFrame(AudioFrame::build('A', ack, {}, true));  // our acknowledgement was lost
        return;
    }
    if (!commandOpen_) {
        command_.clear();
        commandFirst_ = frame.number;
        commandOpen_ = true;
    }
    command_.insert(command_.end(), frame.data.begin(), frame.data.end());
    if (frame.last) {
        // The last frame's LRC covers the whole command from its first number.
        commandOpen_ = false;
        // On a mismatch the gathered bytes are dropped. The command is already closed, so the next
        // new data frame starts another one.
        if (AudioFrame::checksum('D', commandFirst_, static_cast<uint16_t>(command_.size()), command_) != frame.lrc) {
            command_.clear();
            sendFrame(AudioFrame::build('N', ack, {}, true));
            return;
        }
    }
    lastAckedNumber_ = frame.number;
    // Queued before the handler runs, so the phone hears the acknowledgement ahead of the answer.
    sendFrame(AudioFrame::build('A', ack, {}, true));
    if (!frame.last) return;
    commands_.push_back(command_);
    const Reply reply = handler_(command_);
    if (reply.silent) return;
    // The reply is copied into the timer because this local is gone when the timer runs.
    after(reply.delaySeconds, [this, reply] { startAnswer(reply); });
}

void AudioReader::startAnswer(const Reply& reply) {
    // Progress frames do not wait for an acknowledgement; they are queued ahead of the answer.
    for (const auto& progress : reply.progress) sendFrame(AudioFrame::build('M', 0, progress, true));
    // Moving the base by 8 gives successive answers different first numbers; the cast wraps it
    // past 65535.
    answerBase_ = static_cast<uint16_t>(answerBase_ + 8);
    answerFrames_ = AudioFrame::buildMessage('D', answerBase_, reply.answer, config_.maxFrameData);
    answerIndex_ = 0;
    answerTries_ = 0;
    sendAnswerFrame();
}

void AudioReader::sendAnswerFrame() {
    if (answerIndex_ >= answerFrames_.size()) return;
    // The first sending counts as a try. With answerResends at 2 the checks see 0, 1 and 2 and
    // send, and the fourth sees 3 and gives up.
    if (answerTries_++ > config_.answerResends) {
        answerFrames_.clear();  // the phone is gone: give the answer up
        return;
    }
    // A copy is altered, so a resend starts again from the intact frame. The byte before the end
    // byte is the LRC, so the layout stays valid and just the check fails.
    platform::Bytes frame = answerFrames_[answerIndex_];
    if (faults_.corruptAnswerFrames > 0) {
        --faults_.corruptAnswerFrames;
        frame[frame.size() - 2] ^= 0x5A;
    }
    sendFrame(frame);
    const size_t index = answerIndex_;
    const int tries = answerTries_;
    // A wait on the phone: it keeps its real length when time-outs are real (see platform::Timeout).
    const auto ackWait = platform::Timeout::length(platform::seconds(config_.ackWaitSeconds));
    after(platform::toSeconds(ackWait), [this, index, tries] {
        // The timer acts if neither an acknowledgement nor a resend came in between. If a refusal
        // caused a second sending, tries went from 1 to 2 and the first timer does nothing.
        if (answerIndex_ == index && answerTries_ == tries) sendAnswerFrame();
    });
}

void AudioReader::answerAcknowledged() {
    ++answerIndex_;
    // The resend limit applies to each frame separately, not to the whole answer.
    answerTries_ = 0;
    if (answerIndex_ < answerFrames_.size()) {
        sendAnswerFrame();
    } else {
        answerFrames_.clear();
        answerIndex_ = 0;
    }
}

}  // namespace sim
