#include "host/CustomStandalonePluginHolder.h"

#include <iostream>

namespace
{
// Processing cannot keep up, so noise may occur.
const char* const kCannotKeepUp = "処理が追いついていないためノイズが発生する場合があります。";
// Lower the sample rate in the Options menu's audio settings, or...
const char* const kLowerSampleRate = "Option -> SampleRate を下げるか ";
// Raise the buffer size there, or...
const char* const kRaiseBufferSize = "Option -> BufferSize を上げるか ";
// ...try lowering the Quality row of the Config window.
const char* const kLowerQuality = "Config -> Quality を下げてみてください。";

constexpr int kTickMs = 100;
constexpr std::uint64_t kSmallBufferSize = 128;
} // namespace

CustomStandalonePluginHolder::BusyNotificator::BusyNotificator (const NotificationMediator& mediatorToPostTo,
                                                                const BusyDetector& detectorToWatch,
                                                                std::function<void()> onClickAction)
    : mediator (mediatorToPostTo), detector (detectorToWatch), onClick (std::move (onClickAction))
{
    std::cout << "created" << std::endl;
    startTimer (kTickMs);
}

CustomStandalonePluginHolder::BusyNotificator::~BusyNotificator()
{
    stopTimer();
}

juce::String CustomStandalonePluginHolder::BusyNotificator::warningText (std::uint64_t sampleRate, std::uint64_t bufferSize)
{
    // The advice names the setting most likely to help: rates other than the
    // two common ones cost more than a small buffer does.
    const auto piece = [] (const char* utf8) { return juce::String (juce::CharPointer_UTF8 (utf8)); };

    auto text = piece (kCannotKeepUp);
    if (sampleRate != 44100 && sampleRate != 48000)
        text << piece (kLowerSampleRate);
    else if (bufferSize <= kSmallBufferSize)
        text << piece (kRaiseBufferSize);
    return text + piece (kLowerQuality);
}

void CustomStandalonePluginHolder::BusyNotificator::timerCallback()
{
    if (posted || detector.countBusyWindows() < BusyDetector::busyLimit)
        return;

    const auto& timing = detector.getTiming();
    key = mediator.setNotification (warningText (timing.sampleRate, timing.bufferSize),
                                    NotificationMediator::Priority::Normal, onClick, true);
    // Once per run: later overloads, device changes and resets post nothing,
    // so there is nothing left to look at.
    posted = true;
    stopTimer();
}
