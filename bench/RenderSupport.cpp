#include "bench/RenderSupport.h"

#include "engine/Config.h"

namespace vtool
{
void setParameter (OrbelantAudioProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.processorParameters.getParameter (id);
    jassert (parameter != nullptr);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void setSetting (OrbelantAudioProcessor& processor, const juce::Identifier& id, const juce::var& value)
{
    auto child = processor.invisibleParameters.getChildWithName (id);
    jassert (child.isValid());
    child.setProperty (ValueTreeParameterConfigConstants::ParameterID, value, nullptr);
}

void applyOptions (OrbelantAudioProcessor& processor, const RenderOptions& options)
{
    setParameter (processor, Config::kGain.id, options.gainDb);
    setParameter (processor, Config::kPitch.id, options.pitch);
    setParameter (processor, Config::kFormant.id, options.formant);

    setSetting (processor, Config::kLowLatencyMode.id, options.lowLatency);
    setSetting (processor, Config::kQuality.id, options.quality);
    setSetting (processor, Config::kDetectionHzLow.id, static_cast<double> (options.hzLow));
    setSetting (processor, Config::kDetectionHzHigh.id, static_cast<double> (options.hzHigh));
    setSetting (processor, Config::kZerocrossThreshold.id, options.zeroCross);
}

void prepare (OrbelantAudioProcessor& processor, double sampleRate, int blockSize)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

juce::AudioBuffer<float> render (OrbelantAudioProcessor& processor, const juce::AudioBuffer<float>& signal, int blockSize)
{
    const int total = signal.getNumSamples();
    juce::AudioBuffer<float> output (1, total);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);
        // A view of the first n samples, as a device delivers a short block.
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, n);
        view.copyFrom (0, 0, signal, 0, start, n);
        view.copyFrom (1, 0, signal, 0, start, n);
        processor.processBlock (view, midi);
        output.copyFrom (0, start, view, 0, 0, n);
    }
    return output;
}

} // namespace vtool
