#include "engine/PluginProcessor.h"

#include "shared/velk/simd/vector.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
    #include <xmmintrin.h>
    #define VIRELOMA_HAS_MXCSR 1
#else
    #define VIRELOMA_HAS_MXCSR 0
#endif

namespace
{

// Denormal samples in the feedback paths of the engine's filters and
// overlap-add history cost tens of times a normal multiply; flushing them
// keeps the audio callback's cost flat as a voice fades to silence. The
// caller's control register is put back however the block ends.
class ScopedFlushDenormals
{
public:
#if VIRELOMA_HAS_MXCSR
    ScopedFlushDenormals() noexcept : previous (_mm_getcsr()) { _mm_setcsr (previous | flushBits); }
    ~ScopedFlushDenormals() { _mm_setcsr (previous); }

private:
    // Flush-to-zero (bit 15) and denormals-are-zero (bit 6).
    static constexpr unsigned int flushBits = 0x8040;
    unsigned int previous;
#else
    ScopedFlushDenormals() noexcept = default;
#endif

    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;
};

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    // The order here is the processor's parameter order.
    return { Config::kGain.makeParameter(), Config::kFormant.makeParameter(), Config::kPitch.makeParameter() };
}

} // namespace

OrbelantAudioProcessor::OrbelantAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      processorParameters (*this, nullptr, Config::kProcessorParameterID, createParameterLayout()),
      invisibleParameters (Config::createSettingsTree()),
      storager (std::make_unique<ProcessorStorager> (juce::Identifier (Config::kProductName), 513))
{
}

OrbelantAudioProcessor::~OrbelantAudioProcessor() = default;

const juce::String OrbelantAudioProcessor::getName() const { return Config::kProductName; }

void OrbelantAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    blockSize = samplesPerBlock;
    reassignParameter();

    for (auto* listener : processorListeners)
        listener->prepareToPlay (sampleRate, samplesPerBlock);
}

void OrbelantAudioProcessor::releaseResources() {}

void OrbelantAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const ScopedFlushDenormals flushDenormals;

    const auto n = buffer.getNumSamples();
    const auto ins = getTotalNumInputChannels();
    const auto outs = getTotalNumOutputChannels();

    for (auto channel = ins; channel < outs; ++channel)
        buffer.clear (channel, 0, n);

    const auto gainDb = cachedGainDb.load (std::memory_order_relaxed);
    const auto gain = gainDb > -100.0f ? std::pow (10.0f, 0.05f * gainDb) : 0.0f;
    auto* const samples = buffer.getWritePointer (0);
    velk::simd::scale (samples, gain, static_cast<std::size_t> (n));

    // A faulty device or driver can deliver an infinite or NaN sample (and a
    // huge one can overflow with the gain). Inside the engine it would stay in
    // the oversampler's filter state until the next rebuild; as silence it
    // leaves no trace, and no path to the outputs carries it.
    velk::simd::zero_non_finite (samples, static_cast<std::size_t> (n));

    {
        // A rebuild holds the mutex while it replaces the engine; the block
        // then leaves with the gain only rather than waiting for it.
        const std::unique_lock<std::mutex> lock (processMutex, std::try_to_lock);

        if (lock.owns_lock() && voiceTransformer != nullptr && analyzerRingBuffer != nullptr)
        {
            analyzerRingBuffer->set_sample (samples, static_cast<std::size_t> (n));
            if (analyzerSnapshot != nullptr)
                analyzerSnapshot->publish (*analyzerRingBuffer);

            const auto chunk = voiceTransformer->chunkSize;
            const auto whole = n - n % chunk;
            for (auto start = 0; start < whole; start += chunk)
                voiceTransformer->processChunk (samples + start);
        }
    }

    // A huge but finite input can overflow inside the engine, and an output
    // that comes back in as input is multiplied by the gain on every trip.
    // Finite and bounded here, neither reaches a speaker as an infinity or
    // a NaN, and such a loop levels off instead of climbing without end.
    velk::simd::clamp_finite (samples, outputLimit, static_cast<std::size_t> (n));

    for (auto channel = 1; channel < outs; ++channel)
        velk::simd::copy (samples, buffer.getWritePointer (channel), static_cast<std::size_t> (n));
}

double OrbelantAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool OrbelantAudioProcessor::acceptsMidi() const { return false; }
bool OrbelantAudioProcessor::producesMidi() const { return false; }
bool OrbelantAudioProcessor::isMidiEffect() const { return false; }

bool OrbelantAudioProcessor::hasEditor() const { return true; }

int OrbelantAudioProcessor::getNumPrograms() { return 1; }
int OrbelantAudioProcessor::getCurrentProgram() { return 0; }
void OrbelantAudioProcessor::setCurrentProgram (int) {}
const juce::String OrbelantAudioProcessor::getProgramName (int) { return {}; }
void OrbelantAudioProcessor::changeProgramName (int, const juce::String&) {}

bool OrbelantAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

void OrbelantAudioProcessor::reassignParameter()
{
    for (auto* listener : processorListeners)
    {
        const std::lock_guard<std::mutex> lock (processMutex);
        listener->settingReassign();
    }

    cachedGainDb.store (processorParameters.getRawParameterValue (juce::String (Config::kGain.id))->load(), std::memory_order_relaxed);

    {
        // Held from the first setting read to the last buffer swap, so the
        // audio thread never sees a half-replaced engine.
        const std::lock_guard<std::mutex> lock (processMutex);

        VoiceTransformerInputs inputs;
        inputs.sampleRate = getSampleRate();
        inputs.blockSize = blockSize;
        inputs.quality = Config::kQuality.getValue (invisibleParameters);
        inputs.lowLatency = static_cast<bool> (invisibleParameters.getChildWithName (Config::kLowLatencyMode.id)
                                                   .getProperty (ValueTreeParameterConfigConstants::ParameterID));
        inputs.detectionHzLow = Config::kDetectionHzLow.getValue (invisibleParameters);
        inputs.detectionHzHigh = Config::kDetectionHzHigh.getValue (invisibleParameters);
        inputs.pitch = processorParameters.getRawParameterValue (juce::String (Config::kPitch.id))->load();
        inputs.formant = processorParameters.getRawParameterValue (juce::String (Config::kFormant.id))->load();

        // Built completely before it replaces the running engine, so a failed
        // allocation leaves the previous one in place. A rate or block size
        // the engine cannot be built for leaves no engine: blocks then pass
        // with the gain only, as before the first prepare.
        std::unique_ptr<FlexibleVoiceTransformer> next;
        if (const auto configuration = VoiceTransformerConfiguration::derive (inputs))
            next = std::make_unique<FlexibleVoiceTransformer> (*configuration);
        voiceTransformer = std::move (next);

        if (voiceTransformer != nullptr)
        {
            voiceTransformer->pitchDetector.zeroCrossThreshold = Config::kZerocrossThreshold.getValue (invisibleParameters);
            voiceTransformer->pitchDetector.noiseGateThreshold = Config::kNoisegateThreshold.getValue (invisibleParameters);
        }

        const auto analyzerSize = std::size_t { 1 } << analyzerOrder (getSampleRate());
        analyzerScratchBuffer = std::make_unique<velk::container::fixed_array<float>> (analyzerSize);
        analyzerRingBuffer = std::make_unique<velk::simd::ipp::ring_buffer<float>> (analyzerSize);
        analyzerSnapshot = std::make_unique<AnalyzerSnapshot> (analyzerSize);
    }

    for (auto* listener : processorListeners)
    {
        const std::lock_guard<std::mutex> lock (processMutex);
        listener->settingReassigned();
    }
}

void OrbelantAudioProcessor::setGain (float decibels) noexcept
{
    cachedGainDb.store (decibels, std::memory_order_relaxed);
}

void OrbelantAudioProcessor::setPitchPosition (float position) noexcept
{
    if (auto* engine = voiceTransformer.get())
        engine->setRatios (Config::positionToRatio (position), engine->formantRatio);
}

void OrbelantAudioProcessor::setFormantPosition (float position) noexcept
{
    if (auto* engine = voiceTransformer.get())
        engine->setRatios (engine->pitchRatio, Config::positionToRatio (position));
}

float OrbelantAudioProcessor::getInputLevelDb() const noexcept
{
    // The level a new detector starts from: nothing heard yet.
    if (voiceTransformer == nullptr)
        return -100.0f;

    return voiceTransformer->pitchDetector.inputLevelDb.load (std::memory_order_relaxed);
}

int OrbelantAudioProcessor::getSpectralPeakCount() const noexcept
{
    if (voiceTransformer == nullptr)
        return 0;

    return voiceTransformer->pitchDetector.zeroCrossCount.load (std::memory_order_relaxed);
}

std::optional<float> OrbelantAudioProcessor::getDetectedPitch() const noexcept
{
    if (voiceTransformer == nullptr)
        return std::nullopt;

    return voiceTransformer->currentPitch.load (std::memory_order_relaxed);
}

const velk::container::fixed_array<float>* OrbelantAudioProcessor::readAnalyzerFrame() noexcept
{
    if (analyzerSnapshot == nullptr || analyzerScratchBuffer == nullptr)
        return nullptr;

    analyzerSnapshot->read (*analyzerScratchBuffer);
    return analyzerScratchBuffer.get();
}

int OrbelantAudioProcessor::getAnalyzerOrder() const noexcept { return analyzerOrder (getSampleRate()); }

void OrbelantAudioProcessor::addProcessorListener (ProcessorListener* listener)
{
    processorListeners.push_back (listener);
}

void OrbelantAudioProcessor::removeProcessorListener (ProcessorListener* listener)
{
    const auto found = std::find (processorListeners.begin(), processorListeners.end(), listener);

    if (found != processorListeners.end())
        processorListeners.erase (found);
}
