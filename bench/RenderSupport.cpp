#include "bench/RenderSupport.h"

#include "engine/Config.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>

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

namespace
{
struct Range
{
    double low, high;
    bool integral;
};

// A row's range, so that the tool accepts exactly what the editor's controls do.
template <typename Row>
Range rangeOf (const Row& row, bool integral)
{
    return { static_cast<double> (row.minValue), static_cast<double> (row.maxValue), integral };
}

std::optional<double> number (const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod (text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

// Removes a file unless the work that writes it completes.
class PartialFile
{
public:
    explicit PartialFile (juce::File f) : file (std::move (f)) {}
    ~PartialFile()
    {
        if (! complete)
            file.deleteFile();
    }
    void keep() { complete = true; }

private:
    juce::File file;
    bool complete = false;

    JUCE_DECLARE_NON_COPYABLE (PartialFile)
};

// Whole frames between the start of the data chunk and the end of the file.
// The reader takes the chunk's length from the header as it stands and reads
// silence past the end of the file. Only the reader knows where the chunk
// starts; its memory-mapped form maps the chunk's claimed range cut to the
// file and reports how many frames that range holds. A header that claims
// frames of which the file holds not one whole frame, or a range that cannot
// be mapped, gives nothing.
std::optional<juce::int64> framesHeld (const juce::File& file, const juce::AudioFormatReader& reader)
{
    if (reader.lengthInSamples <= 0)
        return juce::int64 { 0 };

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (wav.createMemoryMappedReader (file));
    if (mapped == nullptr || ! mapped->mapEntireFile() || mapped->getMappedSection().isEmpty())
        return std::nullopt;

    return mapped->getMappedSection().getEnd();
}
} // namespace

std::optional<RenderOptions> parseOptions (const std::vector<std::string>& arguments, std::string& error)
{
    struct Option
    {
        const char* name;
        Range range;
        void (*apply) (RenderOptions&, double);
    };
    static const Option table[] = {
        // The block size is the device's, not a parameter or a setting.
        { "--block", { 1, 1 << 16, true }, [] (auto& o, double v) { o.blockSize = static_cast<int> (v); } },
        { "--quality", rangeOf (Config::kQuality, true), [] (auto& o, double v) { o.quality = static_cast<int> (v); } },
        { "--pitch", rangeOf (Config::kPitch, false), [] (auto& o, double v) { o.pitch = static_cast<float> (v); } },
        { "--formant", rangeOf (Config::kFormant, false), [] (auto& o, double v) { o.formant = static_cast<float> (v); } },
        { "--gain", rangeOf (Config::kGain, false), [] (auto& o, double v) { o.gainDb = static_cast<float> (v); } },
        { "--hz-low", rangeOf (Config::kDetectionHzLow, false), [] (auto& o, double v) { o.hzLow = static_cast<float> (v); } },
        { "--hz-high", rangeOf (Config::kDetectionHzHigh, false), [] (auto& o, double v) { o.hzHigh = static_cast<float> (v); } },
        { "--zerocross", rangeOf (Config::kZerocrossThreshold, true), [] (auto& o, double v) { o.zeroCross = static_cast<int> (v); } },
    };

    RenderOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& flag = arguments[i];
        if (flag == "--low-latency")
        {
            options.lowLatency = true;
            continue;
        }

        const Option* match = nullptr;
        for (auto& option : table)
            if (flag == option.name)
                match = &option;
        if (match == nullptr)
        {
            error = "unknown option " + flag;
            return std::nullopt;
        }
        if (i + 1 >= arguments.size())
        {
            error = flag + " needs a value";
            return std::nullopt;
        }

        const auto& text = arguments[++i];
        const auto value = number (text);
        const auto& range = match->range;
        if (! value || *value < range.low || *value > range.high || (range.integral && *value != std::floor (*value)))
        {
            error = "bad value for " + flag + ": " + text + " (allowed " + juce::String (range.low).toStdString() + " to "
                  + juce::String (range.high).toStdString() + (range.integral ? ", whole numbers)" : ")");
            return std::nullopt;
        }
        match->apply (options, *value);
    }
    return options;
}

std::optional<Recording> readWav (const juce::File& file, std::string& error)
{
    // The reader takes the stream it is given on trust; a missing file gives none.
    auto stream = file.createInputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (stream != nullptr ? wav.createReaderFor (stream.release(), true) : nullptr);
    if (reader == nullptr)
    {
        error = "cannot read " + file.getFullPathName().toStdString();
        return std::nullopt;
    }

    const auto held = framesHeld (file, *reader);
    if (! held)
    {
        error = "cannot read the audio data of " + file.getFullPathName().toStdString();
        return std::nullopt;
    }
    const auto frames = std::min (reader->lengthInSamples, *held);
    if (frames > (1 << 30))
    {
        error = "input too long";
        return std::nullopt;
    }

    Recording recording;
    recording.sampleRate = reader->sampleRate;
    const auto length = static_cast<int> (frames);
    recording.signal.setSize (std::max (static_cast<int> (reader->numChannels), 1), length);
    if (! reader->read (&recording.signal, 0, length, 0, true, true))
    {
        error = "cannot read " + file.getFullPathName().toStdString();
        return std::nullopt;
    }
    return recording;
}

juce::File defaultVoice()
{
    return juce::File (VIRELOMA_DEFAULT_VOICE);
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& signal, double sampleRate)
{
    file.deleteFile();
    PartialFile partial (file);

    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    auto* const status = stream.get();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 1, 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns the stream now

    // The flush writes the header; the stream remembers any write that failed.
    if (! writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples()) || ! writer->flush()
        || status->getStatus().failed())
        return false;

    writer.reset();
    partial.keep();
    return true;
}

} // namespace vtool
