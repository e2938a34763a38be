#include "bench/RenderSupport.h"
#include "engine/Config.h"
#include "tests/support/RealParts.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::optional<vtool::RenderOptions> parse (std::vector<std::string> arguments, std::string& error)
{
    return vtool::parseOptions (arguments, error);
}

std::string text (double value) { return juce::String (value).toStdString(); }

juce::File writeTone (const juce::File& file, int frames, double rate)
{
    juce::AudioBuffer<float> tone (1, frames);
    for (int i = 0; i < frames; ++i)
        tone.setSample (0, i, 0.5f * std::sin (0.05f * static_cast<float> (i)));
    EXPECT_TRUE (vtool::writeWav (file, tone, rate));
    return file;
}
} // namespace

TEST (RenderTool, OptionRangesAreTheRowsRanges)
{
    struct Row
    {
        const char* flag;
        double low, high;
    };
    const Row rows[] = {
        { "--gain", Config::kGain.minValue, Config::kGain.maxValue },
        { "--pitch", Config::kPitch.minValue, Config::kPitch.maxValue },
        { "--formant", Config::kFormant.minValue, Config::kFormant.maxValue },
        { "--quality", static_cast<double> (Config::kQuality.minValue), static_cast<double> (Config::kQuality.maxValue) },
        { "--hz-low", Config::kDetectionHzLow.minValue, Config::kDetectionHzLow.maxValue },
        { "--hz-high", Config::kDetectionHzHigh.minValue, Config::kDetectionHzHigh.maxValue },
        { "--zerocross", static_cast<double> (Config::kZerocrossThreshold.minValue),
          static_cast<double> (Config::kZerocrossThreshold.maxValue) },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.flag);
        std::string error;
        EXPECT_TRUE (parse ({ row.flag, text (row.low) }, error)) << error;
        EXPECT_TRUE (parse ({ row.flag, text (row.high) }, error)) << error;

        // Just outside either end is an error, not a value clamped into range.
        for (const double outside : { row.low - 0.5, row.high + 0.5 })
        {
            error.clear();
            EXPECT_FALSE (parse ({ row.flag, text (outside) }, error)) << outside;
            EXPECT_NE (error.find ("bad value for"), std::string::npos) << error;
        }
    }

    std::string error;
    EXPECT_FALSE (parse ({ "--gain", "-100" }, error));
    EXPECT_FALSE (parse ({ "--quality", "2.5" }, error));
    EXPECT_FALSE (parse ({ "--gain", "nan" }, error));
    EXPECT_FALSE (parse ({ "--gain" }, error));
    EXPECT_FALSE (parse ({ "--volume", "3" }, error));

    const auto options = parse ({ "--gain", "-6", "--quality", "3", "--low-latency", "--hz-high", "2000" }, error);
    ASSERT_TRUE (options) << error;
    EXPECT_EQ (options->gainDb, -6.0f);
    EXPECT_EQ (options->quality, 3);
    EXPECT_TRUE (options->lowLatency);
    EXPECT_EQ (options->hzHigh, 2000.0f);
}

// A WAV header is only a claim: a small file that says it holds gigabytes
// must be read as what it holds.
TEST (RenderTool, ReadsNoMoreFramesThanTheFileHolds)
{
    const vtest::TemporaryFolder folder;
    const auto file = writeTone (juce::File (folder.path()).getChildFile ("tone.wav"), 2500, 48000.0);
    const auto honestSize = file.getSize();

    // Claim 2 GB of data in the data chunk's size field.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto* data = static_cast<const char*> (bytes.getData());
    std::size_t sizeField = 0;
    for (std::size_t i = 12; i + 8 <= bytes.getSize(); ++i)
        if (std::memcmp (data + i, "data", 4) == 0)
            sizeField = i + 4;
    ASSERT_NE (sizeField, 0u);
    const juce::uint32 claim = 0x80000000u;
    bytes.copyFrom (&claim, static_cast<int> (sizeField), sizeof (claim));
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    std::string error;
    const auto recording = vtool::readWav (file, error);
    ASSERT_TRUE (recording) << error;
    EXPECT_LE (recording->signal.getNumSamples(), honestSize / 4);
    EXPECT_GE (recording->signal.getNumSamples(), 2500);
    EXPECT_FLOAT_EQ (recording->signal.getSample (0, 100), 0.5f * std::sin (5.0f));
    EXPECT_EQ (recording->sampleRate, 48000.0);

    EXPECT_FALSE (vtool::readWav (juce::File (folder.path()).getChildFile ("missing.wav"), error));
}

// A write that fails half-way (here: the file-size limit, as a full disk
// would) leaves no partial file behind.
TEST (RenderTool, FailedWriteLeavesNoFile)
{
    const vtest::TemporaryFolder folder;
    const auto file = juce::File (folder.path()).getChildFile ("out.wav");
    const juce::AudioBuffer<float> signal (1, 48000);

    const bool written = [&] {
        const vtest::ScopedFileSizeLimit limit (4096);
        return vtool::writeWav (file, signal, 48000.0);
    }();

    EXPECT_FALSE (written);
    EXPECT_FALSE (file.exists());

    EXPECT_TRUE (vtool::writeWav (file, signal, 48000.0));
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_FALSE (vtool::writeWav (juce::File (folder.path()).getChildFile ("no/such/folder/out.wav"), signal, 48000.0));
}
