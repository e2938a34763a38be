/*
 * Tests the support code behind the command-line render tool: option parsing against the Config
 * ranges, WAV reading that trusts a data chunk's size only as far as the file really holds bytes,
 * the default voice file, and WAV writing that removes its output when it fails. A local helper
 * writes a sine tone whose every sample follows a known formula, so a read can be checked sample
 * by sample. Every file the tests make goes into a temporary folder.
 */
#include "bench/RenderSupport.h"
#include "engine/Config.h"
#include "tests/support/RealParts.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Takes the vector by value so each call can pass a braced list of literals; on failure the parser
// leaves its message in error.
std::optional<vtool::RenderOptions> parse (std::vector<std::string> arguments, std::string& error)
{
    return vtool::parseOptions (arguments, error);
}

// Turns a range end into argument text through juce::String, so boundary values reach the parser
// as text, as they would from a command line.
std::string text (double value) { return juce::String (value).toStdString(); }

// Writes one channel where sample i is 0.5 * sin(0.05 i); the read test recomputes this formula to
// tell which frames came back. A failed write counts as a test failure, but the file is still
// returned.
juce::File writeTone (const juce::File& file, int frames, double rate)
{
    juce::AudioBuffer<float> tone (1, frames);
    for (int i = 0; i < frames; ++i)
        tone.setSample (0, i, 0.5f * std::sin (0.05f * static_cast<float> (i)));
    EXPECT_TRUE (vtool::writeWav (file, tone, rate));
    return file;
}
} // namespace

// The table ties each flag to the Config constant the engine uses, so changing a range changes
// what this test expects along with it.
TEST (RenderTool, OptionRangesAreTheRowsRanges)
{
    struct Row
    {
        const char* flag;
        double low, high;
    };
    // The integer ranges (quality, zerocross) are widened to double so that one row type serves
    // every flag.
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
            // Cleared so the find below sees only this parse's message, not one left over from an
            // earlier row or end.
            error.clear();
            EXPECT_FALSE (parse ({ row.flag, text (outside) }, error)) << outside;
            EXPECT_NE (error.find ("bad value for"), std::string::npos) << error;
        }
    }

    std::string error;
    // Malformed inputs: a gain far out of range, a fraction for the integer quality, a non-number,
    // a flag with no value, and an unknown flag.
    EXPECT_FALSE (parse ({ "--gain", "-100" }, error));
    EXPECT_FALSE (parse ({ "--quality", "2.5" }, error));
    EXPECT_FALSE (parse ({ "--gain", "nan" }, error));
    EXPECT_FALSE (parse ({ "--gain" }, error));
    EXPECT_FALSE (parse ({ "--volume", "3" }, error));

    // A bare flag (--low-latency) may sit between flags that take values; each value must land in
    // its matching field.
    const auto options = parse ({ "--gain", "-6", "--quality", "3", "--low-latency", "--hz-high", "2000" }, error);
    ASSERT_TRUE (options) << error;
    EXPECT_EQ (options->gainDb, -6.0f);
    EXPECT_EQ (options->quality, 3);
    EXPECT_TRUE (options->lowLatency);
    EXPECT_EQ (options->hzHigh, 2000.0f);
}

// A WAV header is only a claim: the frames read are those the data chunk
// really holds, from its start to the end of the file (the header before it
// is no audio), and never more than the header says.
TEST (RenderTool, ReadsTheFramesTheDataChunkHolds)
{
    // Larger than the 1000 frames of the understated case, so index 100 and the last expected
    // frame lie inside every accepted case.
    constexpr int frames = 2500;
    constexpr juce::uint32 frameBytes = 4; // mono 32-bit float
    struct Case
    {
        const char* name;
        juce::uint32 claimedBytes; // written into the data chunk's size field
        int bytesCut;              // taken off the end of the file
        int expectedFrames; // 0: refused, the claimed frames are not there
    };
    // Worked cases: cutting 2 bytes leaves 2499 whole 4-byte frames and drops the partial one;
    // cutting frames * 4 - 3 bytes leaves 3 data bytes, less than one frame, so the file is
    // refused.
    const Case cases[] = {
        { "exact", frames * frameBytes, 0, frames },
        { "overstated by a few frames", (frames + 16) * frameBytes, 0, frames },
        { "overstated by 2 GB", 0x80000000u, 0, frames },
        { "last frame cut in half", frames * frameBytes, 2, frames - 1 },
        { "understated", 1000 * frameBytes, 0, 1000 },
        { "header alone", frames * frameBytes, frames * frameBytes, 0 },
        { "less than a frame", frames * frameBytes, frames * frameBytes - 3, 0 },
    };

    // The folder lives for the whole test, and the same tone.wav is overwritten by every case.
    const vtest::TemporaryFolder folder;
    const auto file = writeTone (juce::File (folder.path()).getChildFile ("tone.wav"), frames, 48000.0);
    juce::MemoryBlock honest;
    ASSERT_TRUE (file.loadFileAsData (honest));
    const auto* header = static_cast<const char*> (honest.getData());
    std::size_t sizeField = 0;
    // Scans for the data tag after the 12-byte RIFF header; sizeField becomes the offset of the
    // four size bytes that follow the tag, and stays 0 if no tag is found.
    for (std::size_t i = 12; sizeField == 0 && i + 8 <= honest.getSize(); ++i)
        if (std::memcmp (header + i, "data", 4) == 0)
            sizeField = i + 4;
    ASSERT_NE (sizeField, 0u);
    // The case table depends on this: when the data chunk ends the file, cutting bytes from the
    // end removes only audio frames.
    ASSERT_EQ (honest.getSize(), sizeField + 4 + frames * frameBytes) << "the data chunk ends the file";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts again from the unaltered bytes.
        auto bytes = honest;
        // Overwrites the size field with the claimed byte count, then trims the cut bytes off the
        // tail.
        bytes.copyFrom (&c.claimedBytes, static_cast<int> (sizeField), sizeof (c.claimedBytes));
        bytes.setSize (bytes.getSize() - static_cast<std::size_t> (c.bytesCut));
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        std::string error;
        const auto recording = vtool::readWav (file, error);
        if (c.expectedFrames == 0)
        {
            EXPECT_FALSE (recording);
            continue;
        }
        ASSERT_TRUE (recording) << error;
        EXPECT_EQ (recording->signal.getNumSamples(), c.expectedFrames);
        // Sample 100 is 0.5 sin(0.05 * 100) = 0.5 sin(5). Checking it and the last frame shows the
        // frames start at the data chunk and stay in order, with no header bytes shifted in.
        EXPECT_FLOAT_EQ (recording->signal.getSample (0, 100), 0.5f * std::sin (5.0f));
        EXPECT_FLOAT_EQ (recording->signal.getSample (0, c.expectedFrames - 1),
                         0.5f * std::sin (0.05f * static_cast<float> (c.expectedFrames - 1)));
        EXPECT_EQ (recording->sampleRate, 48000.0);
    }

    std::string error;
    // A file that does not exist is refused as well.
    EXPECT_FALSE (vtool::readWav (juce::File (folder.path()).getChildFile ("missing.wav"), error));
}

// The benchmarks read this voice when they are given none; on a fresh clone
// nothing outside the checkout can be relied on.
TEST (RenderTool, DefaultVoiceIsSpeechInsideTheCheckout)
{
    // VIRELOMA_SOURCE_DIR is a macro naming the source folder, and the default voice must lie
    // somewhere beneath it.
    const auto voice = vtool::defaultVoice();
    EXPECT_TRUE (voice.isAChildOf (juce::File (VIRELOMA_SOURCE_DIR))) << voice.getFullPathName();

    std::string error;
    const auto recording = vtool::readWav (voice, error);
    ASSERT_TRUE (recording) << error;
    EXPECT_EQ (recording->sampleRate, 48000.0);
    // More than five seconds of audio at 48 kHz.
    EXPECT_GT (recording->signal.getNumSamples(), 5 * 48000);
}

// A write that fails half-way (here: the file-size limit, as a full disk
// would) leaves no partial file behind.
TEST (RenderTool, FailedWriteLeavesNoFile)
{
    const vtest::TemporaryFolder folder;
    const auto file = juce::File (folder.path()).getChildFile ("out.wav");
    // 48000 frames at 4 bytes each is about 192 kB, far past the 4096-byte limit, so the write
    // must fail partway through.
    const juce::AudioBuffer<float> signal (1, 48000);

    // The lambda scopes the limit, so it is lifted again before the checks and the second write.
    const bool written = [&] {
        const vtest::ScopedFileSizeLimit limit (4096);
        return vtool::writeWav (file, signal, 48000.0);
    }();

    EXPECT_FALSE (written);
    EXPECT_FALSE (file.exists());

    // With the limit gone the same write succeeds, which shows the limit caused the earlier
    // failure; writing into a folder that does not exist fails.
    EXPECT_TRUE (vtool::writeWav (file, signal, 48000.0));
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_FALSE (vtool::writeWav (juce::File (folder.path()).getChildFile ("no/such/folder/out.wav"), signal, 48000.0));
}
