#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

namespace vtest
{
// Counts the blocks of whatever device runs it, from its last start on, and
// plays silence.
class BlockCounter : public juce::AudioIODeviceCallback
{
public:
    int blocks() const { return count.load(); }

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int ch = 0; ch < numOutputs; ++ch)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);
        count.fetch_add (1);
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override { count.store (0); }
    void audioDeviceStopped() override {}

private:
    std::atomic<int> count { 0 };
};
} // namespace vtest
