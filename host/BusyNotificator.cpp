#include "host/CustomStandalonePluginHolder.h"

#include <iostream>

namespace
{
// Processing cannot keep up, so noise may occur.
const char* const kCannotKeepUp = "処理が追いついていないためノイズが発生する場合があります。";
// The settings the warning may advise, each to be followed by an ending:
// lower the sample rate in the Options menu's audio settings, raise the
// buffer size there, lower the Quality row of the Config window.
const char* const kLowerSampleRate = "Option -> SampleRate を下げ";
const char* const kRaiseBufferSize = "Option -> BufferSize を上げ";
const char* const kLowerQuality = "Config -> Quality を下げ";
// "...or " before the next advice; "...please try it." after the last.
const char* const kOr = "るか ";
const char* const kPleaseTry = "てみてください。";

constexpr int kTickMs = 100;
constexpr std::uint64_t kSmallBufferSize = 128;
} // namespace

CustomStandalonePluginHolder::BusyNotificator::BusyNotificator (const NotificationMediator& mediatorToPostTo,
                                                                const BusyDetector& detectorToWatch,
                                                                std::function<void()> onClickAction,
                                                                std::function<bool()> qualityCanGoLowerCheck)
    : mediator (mediatorToPostTo),
      detector (detectorToWatch),
      onClick (std::move (onClickAction)),
      qualityCanGoLower (std::move (qualityCanGoLowerCheck))
{
    std::cout << "created" << std::endl;
    startTimer (kTickMs);
}

CustomStandalonePluginHolder::BusyNotificator::~BusyNotificator()
{
    stopTimer();
}

juce::String CustomStandalonePluginHolder::BusyNotificator::warningText (std::uint64_t sampleRate, std::uint64_t bufferSize,
                                                                        bool qualityCanGoLower)
{
    // The advice names the setting most likely to help: rates other than the
    // two common ones cost more than a small buffer does. The quality comes
    // last, and only while it can still go lower.
    const auto piece = [] (const char* utf8) { return juce::String (juce::CharPointer_UTF8 (utf8)); };

    juce::StringArray advice;
    if (sampleRate != 44100 && sampleRate != 48000)
        advice.add (piece (kLowerSampleRate));
    else if (bufferSize <= kSmallBufferSize)
        advice.add (piece (kRaiseBufferSize));
    if (qualityCanGoLower)
        advice.add (piece (kLowerQuality));

    auto text = piece (kCannotKeepUp);
    if (! advice.isEmpty())
        text << advice.joinIntoString (piece (kOr)) << piece (kPleaseTry);
    return text;
}

void CustomStandalonePluginHolder::BusyNotificator::timerCallback()
{
    if (posted || detector.countBusyWindows() < BusyDetector::busyLimit)
        return;

    const auto& timing = detector.getTiming();
    key = mediator.setNotification (warningText (timing.sampleRate, timing.bufferSize, qualityCanGoLower()),
                                    NotificationMediator::Priority::Normal, onClick, true);
    // Once per run: later overloads, device changes and resets post nothing,
    // so there is nothing left to look at.
    posted = true;
    stopTimer();
}
