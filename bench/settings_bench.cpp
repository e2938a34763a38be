// Times reading a settings file (SettingsFile::parse, the program's reader):
// a file as a user has one, and the worst files within the size limit. Per
// file it reports bytes per second; for each worst kind it reads files of 8,
// 16, 32 and 64 KiB and fits how the time grows with the size. Keys grow the
// time about linearly; an attribute made only of entities grows it with the
// square of the size (the framework's XML reader copies an attribute's text
// whole for every entity it decodes), which is what the 64 KiB limit bounds.

#include "host/SettingsFile.h"

#include <benchmark/benchmark.h>

namespace
{
juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

juce::MemoryBlock typicalFile()
{
    juce::StringPairArray values;
    values.set ("audioSetup", "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                              "audioInputDeviceName=\"system\" audioDeviceRate=\"48000.0\" audioDeviceBufferSize=\"512\"/>");
    values.set ("filterState", "519." + juce::String::repeatedString ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz01234", 12));
    values.set ("lastStateFile", "/home/someone/Documents/voice.state");
    values.set ("shouldMuteInput", "0");
    values.set ("windowX", "389");
    values.set ("windowY", "171");
    return *SettingsFile::format (values);
}

// The most keys `bytes` can hold.
juce::MemoryBlock manyKeys (int bytes)
{
    juce::MemoryOutputStream text;
    text << "<PROPERTIES>";
    for (int key = 0; static_cast<int> (text.getDataSize()) < bytes - 40; ++key)
        text << "<VALUE name=\"" << juce::String::toHexString (key) << "\"/>";
    text << "</PROPERTIES>";
    return text.getMemoryBlock();
}

// One value of `bytes` made only of entities.
juce::MemoryBlock entityValue (int bytes)
{
    return bytesOf ("<PROPERTIES><VALUE name=\"x\" val=\"" + juce::String::repeatedString ("&lt;", (bytes - 50) / 4)
                    + "\"/></PROPERTIES>");
}

void read (benchmark::State& state, const juce::MemoryBlock& file)
{
    for (auto _ : state)
    {
        auto pairs = SettingsFile::parse (file.getData(), file.getSize());

        if (! pairs)
            state.SkipWithError ("the file was refused");

        benchmark::DoNotOptimize (pairs);
    }

    state.SetBytesProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (file.getSize()));
    state.SetComplexityN (static_cast<int64_t> (file.getSize()));
}

void BM_TypicalFile (benchmark::State& state)
{
    read (state, typicalFile());
}

void BM_ManyKeys (benchmark::State& state)
{
    read (state, manyKeys (static_cast<int> (state.range (0))));
}

void BM_EntityAttribute (benchmark::State& state)
{
    read (state, entityValue (static_cast<int> (state.range (0))));
}

constexpr int64_t kLimit = SettingsFile::kMaxBytes;
} // namespace

BENCHMARK (BM_TypicalFile);
BENCHMARK (BM_ManyKeys)->RangeMultiplier (2)->Range (kLimit / 8, kLimit)->Complexity();
BENCHMARK (BM_EntityAttribute)->RangeMultiplier (2)->Range (kLimit / 8, kLimit)->Complexity();

BENCHMARK_MAIN();
