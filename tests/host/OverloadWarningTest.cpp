#include "host/CustomStandalonePluginHolder.h"
#include "host/notification/Notification.h"
#include "host/notification/NotificationData.h"

#include "bench/RenderSupport.h"
#include "engine/PluginProcessor.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/RealParts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace
{
// The voice processor on a machine too slow for it: after its own work each
// block takes one and a half block lengths more.
class SlowVoice : public OrbelantAudioProcessor
{
public:
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        OrbelantAudioProcessor::processBlock (buffer, midi);
        const auto block = std::chrono::duration<double> (buffer.getNumSamples() / getSampleRate());
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds> (1.5 * block);
        while (std::chrono::steady_clock::now() < until)
        {
        }
    }
};

const juce::String kCannotKeepUp = juce::CharPointer_UTF8 ("処理が追いついていないためノイズが発生する場合があります。");
const juce::String kLowerQuality = juce::CharPointer_UTF8 ("Config -> Quality を下げてみてください。");
} // namespace

// Processing that really does not keep up, on a real device (a private jackd
// at 48000 Hz and 512 samples): the warning comes, and it advises a lower
// quality only when the Config window's Quality is not already the lowest.
TEST (OverloadWarning, ComesWhenTheProcessingCannotKeepUp)
{
    vtest::PrivateJackServer jack (48000, 512);
    const vtest::ScopedEnvironment server (jack.env());

    const struct
    {
        int quality;
        juce::String text;
    } cases[] = {
        { 3, kCannotKeepUp + kLowerQuality },
        { Config::kQuality.minValue, kCannotKeepUp },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "quality " << c.quality);
        Notification strip;
        CustomStandalonePluginHolder holder (strip, nullptr, false, {}, nullptr, {}, false);
        ASSERT_EQ (holder.deviceManager.getCurrentAudioDeviceType(), "JACK");

        auto slow = std::make_unique<SlowVoice>();
        vtool::setSetting (*slow, Config::kQuality.id, c.quality);
        holder.deletePlugin();
        holder.processor = std::move (slow);
        holder.startPlaying();

        auto& entries = strip.getData().entries;
        ASSERT_TRUE (vtest::pumpUntil ([&] { return ! entries.empty(); }, std::chrono::seconds (30)))
            << "no warning while every block took two and a half block lengths";
        ASSERT_EQ (entries.size(), 1u);
        EXPECT_EQ (entries[0].text, c.text);
    }
}
