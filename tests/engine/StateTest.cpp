/*
 * Tests the processor's saved state. It covers the blob layout around the XML text, round trips,
 * which unreadable or malformed blobs are refused whole, how missing or non-finite values load,
 * the migration of version-512 states, that save and load do not touch the engine or its mutex,
 * and the block-text base64 reader. Blobs are built by hand with envelope, so the layout is
 * checked independently of the writer. writeState and readState wrap getStateInformation and
 * setStateInformation, and loadState also reports whether the blob was taken. Most tests first
 * move every value away from its default, so a loaded, reset or untouched value can be told apart
 * afterwards.
 */
#include "bench/RenderSupport.h"
#include "engine/PluginProcessor.h"
#include "engine/ValueTreeVersionController.h"
#include "shared/lumo/MemoryBlockText.h"
#include "shared/lumo/XmlFromBinary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;
using vtool::setParameter;
using vtool::setSetting;

// The exact text a fresh processor writes: the declaration and a space, then one line with the
// PARAM children in id order, the six settings in Config order and an empty wave_shaper element.
// Integer and boolean settings appear without a decimal point.
const std::string kDefaultText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?> "
    "<VirelomaCore VirelomaCoreVersion=\"513\">"
    "<VirelomaCoreValueTreeID>"
    "<PARAM id=\"formant\" value=\"0.5\"/>"
    "<PARAM id=\"gain\" value=\"0.0\"/>"
    "<PARAM id=\"pitch\" value=\"0.5\"/>"
    "</VirelomaCoreValueTreeID>"
    "<VirelomaCoreInvisibleValueTreeID>"
    "<low_latency_mode param=\"0\"/>"
    "<new_quality param=\"0\"/>"
    "<detection_hz_low param=\"50.0\"/>"
    "<detection_hz_high param=\"800.0\"/>"
    "<noisegate_threshold param=\"-30.0\"/>"
    "<zerocross_threshold param=\"10\"/>"
    "</VirelomaCoreInvisibleValueTreeID>"
    "<wave_shaper/>"
    "</VirelomaCore>";

// Stores the value least significant byte first; bytes must already hold offset + 4 entries.
void putLittleEndian32 (Bytes& bytes, size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + (size_t) i] = (unsigned char) (value >> (8 * i));
}

// Inverse of putLittleEndian32: byte i is shifted left by 8 * i, so the bytes 10 00 00 00 read as
// 16.
std::uint32_t readLittleEndian32 (const Bytes& bytes, size_t offset)
{
    std::uint32_t value = 0;

    for (int i = 0; i < 4; ++i)
        value |= (std::uint32_t) bytes[offset + (size_t) i] << (8 * i);

    return value;
}

// The envelope built by hand, so that the tests do not take the layout from the
// code under test: magic, length of the text, the text, a zero byte.
Bytes envelope (const std::string& text)
{
    // Size is text + 9: 4 magic bytes, a 4-byte length, the text and a trailing zero that the zero
    // fill already supplies. A 10-byte text gives a 19-byte blob whose length field is 10.
    Bytes bytes (text.size() + 9, 0);
    std::memcpy (bytes.data(), "VC2!", 4);
    putLittleEndian32 (bytes, 4, (std::uint32_t) text.size());
    std::copy (text.begin(), text.end(), bytes.begin() + 8);
    return bytes;
}

// Copies the block into a byte vector so blobs compare with == and can be edited by index.
Bytes writeState (OrbelantAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto* data = static_cast<const unsigned char*> (block.getData());
    return Bytes (data, data + block.getSize());
}

void readState (OrbelantAudioProcessor& processor, const Bytes& bytes)
{
    // setStateInformation reports nothing; tests that must know whether a blob was taken use
    // loadState.
    processor.setStateInformation (bytes.data(), (int) bytes.size());
}

// The same load, telling whether the blob was taken as a state.
bool loadState (OrbelantAudioProcessor& processor, const Bytes& bytes)
{
    return processor.loadStateInformation (bytes.data(), (int) bytes.size());
}

// Drops the 8-byte head and the final byte; the blob must hold at least 9 bytes.
std::string textOf (const Bytes& blob)
{
    return std::string (blob.begin() + 8, blob.end() - 1);
}

float parameter (OrbelantAudioProcessor& processor, const char* id)
{
    // getRawParameterValue gives the value in the parameter's own range (gain runs from -6 to 30
    // here), not its normalised 0..1 form.
    return processor.processorParameters.getRawParameterValue (id)->load();
}

juce::var setting (OrbelantAudioProcessor& processor, const juce::Identifier& id)
{
    // An absent child gives an invalid tree, whose property reads as a void var.
    return processor.invisibleParameters.getChildWithName (id).getProperty (ValueTreeParameterConfigConstants::ParameterID);
}

// A processor whose parameters and settings are all away from their defaults.
void moveAwayFromDefaults (OrbelantAudioProcessor& processor)
{
    // Each value differs from its default in kDefaultText, for example gain 7.5 against 0.0 and
    // quality 4 against 0.
    setParameter (processor, "gain", 7.5f);
    setParameter (processor, "formant", 0.25f);
    setParameter (processor, "pitch", 0.75f);
    setSetting (processor, Config::kLowLatencyMode.id, true);
    setSetting (processor, Config::kQuality.id, 4);
    setSetting (processor, Config::kDetectionHzLow.id, 70.0);
    setSetting (processor, Config::kDetectionHzHigh.id, 1000.0);
    setSetting (processor, Config::kNoisegateThreshold.id, -40.0);
    setSetting (processor, Config::kZerocrossThreshold.id, 20);
}

// A current-version root with no declaration; loads accept text without one.
std::string state513 (const std::string& children)
{
    return "<VirelomaCore VirelomaCoreVersion=\"513\">" + children + "</VirelomaCore>";
}

std::string parameterElement (const std::string& params)
{
    return "<VirelomaCoreValueTreeID>" + params + "</VirelomaCoreValueTreeID>";
}
} // namespace

// The length field counts the text alone, so it equals size - 9. Comparing with envelope ties the
// writer's layout to the hand-built one byte for byte.
TEST (StateBlob, DefaultBlobIsTheEnvelopedOneLineDocument)
{
    OrbelantAudioProcessor processor;
    const auto blob = writeState (processor);

    ASSERT_EQ (blob.size(), kDefaultText.size() + 9);
    EXPECT_EQ (0, std::memcmp (blob.data(), "VC2!", 4));
    EXPECT_EQ (readLittleEndian32 (blob, 4), blob.size() - 9);
    EXPECT_EQ (textOf (blob), kDefaultText);
    EXPECT_EQ (blob.back(), 0);
    EXPECT_EQ (blob, envelope (kDefaultText));
}

TEST (StateBlob, WriteReadWriteGivesTheSameBytesAndValues)
{
    OrbelantAudioProcessor source;
    moveAwayFromDefaults (source);
    const auto written = writeState (source);

    OrbelantAudioProcessor target;
    // A handle copy taken before the load; ValueTree copies share the object, so the check at the
    // end can see whether the load kept that same object.
    const auto settingsTree = target.invisibleParameters;
    readState (target, written);

    // Byte equality of a second write shows the load reproduced every value and order the source
    // wrote.
    EXPECT_EQ (writeState (target), written);
    EXPECT_FLOAT_EQ (parameter (target, "gain"), 7.5f);
    EXPECT_FLOAT_EQ (parameter (target, "formant"), 0.25f);
    EXPECT_FLOAT_EQ (parameter (target, "pitch"), 0.75f);
    EXPECT_EQ (Config::kQuality.getValue (target.invisibleParameters), 4);
    EXPECT_FLOAT_EQ (Config::kDetectionHzHigh.getValue (target.invisibleParameters), 1000.0f);
    EXPECT_TRUE (static_cast<bool> (setting (target, Config::kLowLatencyMode.id)));

    // The settings tree stays the same object, so whatever holds it sees the load.
    EXPECT_TRUE (settingsTree == target.invisibleParameters);
}

TEST (StateBlob, LoadedParameterOrderIsKept)
{
    OrbelantAudioProcessor processor;
    // The parameters are written in the reverse of the default order; the writer must keep the
    // loaded order instead of sorting.
    readState (processor, envelope (state513 (parameterElement ("<PARAM id=\"pitch\" value=\"0.75\"/>"
                                                                "<PARAM id=\"gain\" value=\"3.0\"/>"
                                                                "<PARAM id=\"formant\" value=\"0.25\"/>"))));

    const auto text = textOf (writeState (processor));
    const auto pitch = text.find ("id=\"pitch\""), gain = text.find ("id=\"gain\""), formant = text.find ("id=\"formant\"");

    // Only formant is asserted found: a missing pitch or gain gives npos, the largest value, and
    // fails one of the order checks anyway.
    ASSERT_NE (formant, std::string::npos);
    EXPECT_LT (pitch, gain);
    EXPECT_LT (gain, formant);
}

TEST (StateBlob, EnvelopeVariantsThatStillRead)
{
    OrbelantAudioProcessor source;
    moveAwayFromDefaults (source);
    const auto written = writeState (source);
    // Length of the XML text alone, used to widen the length field in the trailing-bytes case.
    const auto textLength = written.size() - 9;

    const struct
    {
        const char* name;
        // Each change receives a copy of the written blob and returns the variant to load.
        std::function<Bytes (Bytes)> change;
    } cases[] = {
        { "as written", [] (Bytes b) { return b; } },
        { "length field larger than the data", [] (Bytes b) { putLittleEndian32 (b, 4, 0x7fffffff); return b; } },
        { "no terminating zero byte", [] (Bytes b) { b.pop_back(); return b; } },
        { "bytes after the zero, inside the length",
          [textLength] (Bytes b)
          {
              // Adds three bytes and another zero after the terminator, and widens the length
              // field by four to cover them; the load must still reproduce the original.
              b.insert (b.end(), { '<', 'x', '>', 0 });
              putLittleEndian32 (b, 4, (std::uint32_t) textLength + 4);
              return b;
          } },
        { "indented document",
          [] (Bytes b)
          {
              // Reparses the text and writes it back with the framework's default formatting,
              // which spreads it over indented lines; the load must not depend on the one-line
              // form.
              const auto xml = juce::parseXML (juce::String::fromUTF8 ((const char*) b.data() + 8, (int) b.size() - 9));
              const auto text = xml->toString().toStdString();
              return envelope (text);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OrbelantAudioProcessor target;
        EXPECT_TRUE (loadState (target, c.change (written)));
        // Each variant must load every value and then write back exactly the original bytes.
        EXPECT_EQ (writeState (target), written);
    }
}

TEST (StateBlob, UnreadableBlobsChangeNothing)
{
    const auto good = envelope (kDefaultText);

    auto withLength = [&good] (std::uint32_t length)
    {
        auto b = good;
        putLittleEndian32 (b, 4, length);
        return b;
    };

    std::vector<std::pair<std::string, Bytes>> cases;

    // Every prefix of 0 to 9 bytes; even 9 bytes holds only the head and a zero, far short of the
    // length the field claims.
    for (size_t size = 0; size <= 9; ++size)
        cases.emplace_back ("the first " + std::to_string (size) + " bytes", Bytes (good.begin(), good.begin() + (long) size));

    cases.emplace_back ("wrong magic", [&good] { auto b = good; b[3] = '?'; return b; }());
    cases.emplace_back ("length field zero", withLength (0));
    // A length that becomes negative when read as a signed 32-bit count.
    cases.emplace_back ("negative length field", withLength (0xfffffff0u));
    // Half the document: the text stops mid-element and does not parse.
    cases.emplace_back ("length ending inside the document", withLength ((std::uint32_t) kDefaultText.size() / 2));
    cases.emplace_back ("text that is not XML", envelope ("this is not a state"));
    cases.emplace_back ("declaration without element", envelope ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> "));
    cases.emplace_back ("zero byte before the document", envelope (std::string (1, '\0') + kDefaultText));
    // The version and child elements are right but the root tag is foreign; the root's name is
    // checked, not only its contents.
    cases.emplace_back ("another program's root",
                        envelope ("<OtherProgram VirelomaCoreVersion=\"513\">"
                                  + parameterElement ("<PARAM id=\"gain\" value=\"1.0\"/>")
                                  + "<VirelomaCoreInvisibleValueTreeID/></OtherProgram>"));
    // A version-512 root under a foreign tag is neither migrated nor loaded.
    cases.emplace_back ("another program's root with version 512",
                        envelope ("<OtherProgram VirelomaCoreVersion=\"512\">"
                                  + parameterElement ("<PARAM id=\"new_quality\" value=\"2.0\"/>")
                                  + "</OtherProgram>"));

    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);
        OrbelantAudioProcessor processor;
        moveAwayFromDefaults (processor);
        // A snapshot taken before the refused load; comparing only the text keeps the check on the
        // document.
        const auto before = writeState (processor);

        EXPECT_FALSE (loadState (processor, bytes));
        // The state after the refused load must match the one before, so nothing was partly
        // applied.
        EXPECT_EQ (textOf (writeState (processor)), textOf (before));
    }
}

// Blobs that the framework's reader would mishandle are refused before they
// reach it; everything else still loads. Each text holds an empty parameter
// element, so a load shows as parameters back at their defaults.
TEST (StateBlob, GuardedReaderRefusesOnlyWhatItMustRefuse)
{
    // Builds depth nested <a> elements: all the opening tags, then all the closing ones.
    auto nested = [] (int depth)
    {
        std::string open, close;

        for (int i = 0; i < depth; ++i)
        {
            open += "<a>";
            close += "</a>";
        }

        return open + close;
    };

    // Root and parameter element are two levels of the nesting limit.
    const auto elementsLeft = lumo::kMaxDepth - 2;

    const struct
    {
        const char* name;
        std::string text;
        bool loads;
    } cases[] = {
        // Found by fuzzing: the framework's UTF-8 reader steps over announced
        // continuation bytes, so a truncated sequence made the parser read past the text.
        { "text ending in a truncated UTF-8 sequence", state513 (parameterElement ("")) + "\xF0\x9F", false },
        { "stray continuation byte", state513 (parameterElement ("") + "<wave_shaper a=\"1\x80\"/>"), false },
        // Found by fuzzing: the framework re-encodes an overlong form shorter,
        // so the element name changed on every round trip.
        { "overlong UTF-8 form", state513 (parameterElement ("") + "<wave_\xC1\xB2/>"), false },
        { "UTF-16 surrogate", state513 (parameterElement ("") + "<wave_shaper a=\"\xED\xA0\x80\"/>"), false },
        { "code point above U+10FFFF", state513 (parameterElement ("") + "<wave_shaper a=\"\xF4\x90\x80\x80\"/>"), false },
        { "valid multibyte UTF-8", state513 (parameterElement ("") + "<wave_shaper a=\"\xC3\xA9\xF0\x9F\x8E\xA4\"/>"), true },
        // Found by fuzzing: the tree kept both attributes as properties, read
        // the first and wrote back the last.
        { "repeated attribute", state513 (parameterElement ("") + "<wave_shaper a=\"1\" a=\"2\"/>"), false },
        // ValueTree::fromXml decodes "base64:" attributes with the framework's
        // unchecked decoder.
        { "base64 attribute with a negative count", state513 (parameterElement ("") + "<wave_shaper base64:a=\"-1.AAAA\"/>"), false },
        { "base64 attribute with a huge count", state513 (parameterElement ("") + "<wave_shaper base64:a=\"2000000000.AB\"/>"), false },
        { "well-formed base64 attribute", state513 (parameterElement ("") + "<wave_shaper base64:a=\"3.ABCD\"/>"), true },
        // Found by fuzzing: inside an element, a processing instruction followed
        // by text sent the parser into an endless loop.
        { "processing instruction before text", state513 (parameterElement ("") + "<wave_shaper><?pi?>text</wave_shaper>"), false },
        { "processing instruction inside an attribute", state513 (parameterElement ("") + "<wave_shaper a=\"<?pi?>\"/>"), false },
        { "declaration before the root", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <?pi?>" + state513 (parameterElement ("")), true },
        { "comment before text", state513 (parameterElement ("") + "<wave_shaper><!-- c -->text</wave_shaper>"), true },
        // A self-referencing entity sent the framework into endless recursion.
        { "document type declaration", "<!DOCTYPE r [<!ENTITY a \"1&a;\">]>" + state513 (parameterElement ("") + "<wave_shaper a=\"&a;\"/>"), false },
        { "CDATA section", state513 (parameterElement ("") + "<wave_shaper><![CDATA[<x>]]></wave_shaper>"), true },
        { "predefined and numeric entities", state513 (parameterElement ("") + "<wave_shaper a=\"&lt;&amp;&#65;&#x42;\"/>"), true },
        // The parser recurses per level and overflows the stack a few thousand levels down.
        { "nesting up to the element limit", state513 (parameterElement (nested (elementsLeft))), true },
        { "nesting beyond the element limit", state513 (parameterElement (nested (elementsLeft + 1))), false },
        { "deep nesting", state513 (parameterElement (nested (200000))), false },
    };

    // Every case carries an empty parameter element, so gain reads 0.0 after a taken load and
    // stays at 7.5 after a refused one.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OrbelantAudioProcessor processor;
        moveAwayFromDefaults (processor);
        EXPECT_EQ (loadState (processor, envelope (c.text)), c.loads);
        EXPECT_FLOAT_EQ (parameter (processor, "gain"), c.loads ? 0.0f : 7.5f);
    }
}

// A root alone keeps everything; an empty parameter element resets the parameters but keeps the
// settings; a settings element alone replaces the settings and leaves the parameters.
TEST (StateBlob, MissingElementsKeepOrResetTheirTrees)
{
    const struct
    {
        const char* name;
        std::string children;
        bool parametersToDefaults;
        bool settingsKept;
    } cases[] = {
        { "root only", "", false, true },
        { "parameter element without PARAM children", parameterElement (""), true, true },
        { "settings element only", "<VirelomaCoreInvisibleValueTreeID><new_quality param=\"2\"/></VirelomaCoreInvisibleValueTreeID>", false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OrbelantAudioProcessor processor;
        moveAwayFromDefaults (processor);
        // createCopy makes a deep copy; a plain handle copy would share the live tree and always
        // compare equivalent.
        const auto settingsBefore = processor.invisibleParameters.createCopy();

        readState (processor, envelope (state513 (c.children)));

        EXPECT_FLOAT_EQ (parameter (processor, "gain"), c.parametersToDefaults ? 0.0f : 7.5f);
        EXPECT_FLOAT_EQ (parameter (processor, "formant"), c.parametersToDefaults ? 0.5f : 0.25f);
        EXPECT_FLOAT_EQ (parameter (processor, "pitch"), c.parametersToDefaults ? 0.5f : 0.75f);
        EXPECT_EQ (processor.invisibleParameters.isEquivalentTo (settingsBefore), c.settingsKept);
    }
}

TEST (StateBlob, SettingsElementReplacesTheSettingsChildren)
{
    OrbelantAudioProcessor processor;
    moveAwayFromDefaults (processor);
    // The element holds a fraction for the integer quality and an unknown setting whose text is
    // not ASCII; both are kept.
    readState (processor, envelope (state513 ("<VirelomaCoreInvisibleValueTreeID>"
                                              "<zerocross_threshold param=\"30\"/><new_quality param=\"3.7\"/><odd param=\"\xC3\xA9\"/>"
                                              "</VirelomaCoreInvisibleValueTreeID>")));

    // The element's children in its order, then the settings it lacks at
    // their defaults (not the values the tree held before the load).
    const auto& tree = processor.invisibleParameters;
    // Three loaded children plus the four settings the element lacks gives seven.
    ASSERT_EQ (tree.getNumChildren(), 7);
    const juce::Identifier order[] { Config::kZerocrossThreshold.id, Config::kQuality.id, "odd",
                                     Config::kLowLatencyMode.id, Config::kDetectionHzLow.id,
                                     Config::kDetectionHzHigh.id, Config::kNoisegateThreshold.id };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (tree.getChild (i).getType(), order[i]) << i;

    EXPECT_EQ (Config::kZerocrossThreshold.getValue (tree), 30);
    // 3.7 read as an integer gives 3.
    EXPECT_EQ (Config::kQuality.getValue (tree), 3);
    EXPECT_EQ (tree.getChild (2)[ValueTreeParameterConfigConstants::ParameterID].toString(), juce::String::fromUTF8 ("\xC3\xA9"));
    EXPECT_FALSE (static_cast<bool> (setting (processor, Config::kLowLatencyMode.id)));
    // 800 is hz-high's default; the 1000 set before the load is gone.
    EXPECT_EQ (Config::kDetectionHzHigh.getValue (tree), 800.0f);
}

namespace
{
// The six settings in the table's order: a value away from the default, and
// the default as the saved state writes it.
struct SettingRow
{
    // A reference to the Config entry's identifier, which outlives the table.
    const juce::Identifier& id;
    const char* other;
    const char* defaultText;
};

const SettingRow settingRows[] {
    { Config::kLowLatencyMode.id, "1", "0" },
    { Config::kQuality.id, "3", "0" },
    { Config::kDetectionHzLow.id, "70.0", "50.0" },
    { Config::kDetectionHzHigh.id, "1000.0", "800.0" },
    { Config::kNoisegateThreshold.id, "-40.0", "-30.0" },
    { Config::kZerocrossThreshold.id, "20", "10" },
};

// A state of `version` whose settings hold `value` for `id` and the other
// values for the rest; a null `value` leaves `id` out. Version 512 keeps them
// as parameters.
std::string stateWithSetting (int version, const juce::Identifier& id, const char* value)
{
    std::string settings;
    for (const auto& row : settingRows)
    {
        // The row for id takes the given value and every other row its non-default value; a null
        // value drops that row.
        const auto* v = row.id == id ? value : row.other;
        if (v == nullptr)
            continue;
        const auto name = row.id.toString().toStdString();
        // Version 512 stored settings as PARAM children of the parameter element; version 513
        // gives each setting its own element, with the value in param.
        settings += version == 512 ? "<PARAM id=\"" + name + "\" value=\"" + v + "\"/>"
                                   : "<" + name + " param=\"" + v + "\"/>";
    }

    if (version == 512)
        return "<VirelomaCore VirelomaCoreVersion=\"512\">" + parameterElement (settings) + "</VirelomaCore>";
    return state513 ("<VirelomaCoreInvisibleValueTreeID>" + settings + "</VirelomaCoreInvisibleValueTreeID>");
}
} // namespace

// A setting that is no finite number (or none that single precision holds)
// takes its row's default on load, in a state of this version and in a
// migrated one; the other settings load as they are.
TEST (StateLoad, SettingsThatAreNoFiniteNumberTakeTheirDefaults)
{
    // Seven fault texts for each of six settings in both layouts makes 84 loads. 1e39 is beyond
    // the float range and -1e400 beyond the double range.
    for (const int version : { 513, 512 })
        for (const auto& row : settingRows)
            for (const auto* fault : { "nan", "-nan", "NaN", "inf", "-inf", "1e39", "-1e400" })
            {
                SCOPED_TRACE (row.id.toString() + " = " + fault + ", version " + juce::String (version));
                OrbelantAudioProcessor processor;
                moveAwayFromDefaults (processor);
                readState (processor, envelope (stateWithSetting (version, row.id, fault)));

                // Compared as text, so the default must also take its saved form, such as 0 for
                // the boolean and 50.0 for hz-low.
                EXPECT_EQ (setting (processor, row.id).toString(), row.defaultText);
                for (const auto& other : settingRows)
                {
                    if (other.id != row.id)
                    {
                        // The other settings are compared as numbers, because the version-512
                        // layout stores them in another form; 1.0 comes back as a boolean, for
                        // example.
                        EXPECT_EQ (static_cast<double> (setting (processor, other.id)), juce::String (other.other).getDoubleValue());
                    }
                }

                // Saved as the default, so the next load is clean too.
                const auto saved = textOf (writeState (processor));
                EXPECT_NE (saved.find ("<" + row.id.toString().toStdString() + " param=\"" + row.defaultText + "\"/>"), std::string::npos) << saved;
            }
}

// Numbers a setting can hold stay as loaded, however far outside the Config
// window's ranges, and so does text that is no number (it reads as 0).
TEST (StateLoad, SettingsThatAreNumbersOrNoNumberAtAllLoadAsTheyAre)
{
    // 3e38 still fits in a float, -1e6 and 97000 lie far outside the hz ranges, and abc and the
    // empty text are no numbers; each keeps its text, and getValue reads it as juce::String would.
    for (const auto* kept : { "3e38", "-1e6", "97000", "abc", "" })
    {
        SCOPED_TRACE (kept);
        OrbelantAudioProcessor processor;
        readState (processor, envelope (stateWithSetting (513, Config::kDetectionHzHigh.id, kept)));

        EXPECT_EQ (setting (processor, Config::kDetectionHzHigh.id).toString(), kept);
        EXPECT_EQ (Config::kDetectionHzHigh.getValue (processor.invisibleParameters), juce::String (kept).getFloatValue());
    }
}

// Each setting the state lacks is appended with its default after the loaded
// ones, so that its Config row binds to it and the next save holds it. A
// version-512 state without a setting's parameter still gives 0 (the
// migration writes every setting).
TEST (StateLoad, SettingsTheStateLacksAreAddedWithTheirDefaults)
{
    // The tree a fresh processor holds; each appended child is compared against its entry here.
    const ValueTreeParameterState defaults = Config::createSettingsTree();

    for (const auto& row : settingRows)
    {
        SCOPED_TRACE (row.id.toString());
        OrbelantAudioProcessor processor;
        moveAwayFromDefaults (processor);
        // A version-513 state with five settings: the missing one must be appended as the sixth
        // child, at index 5.
        readState (processor, envelope (stateWithSetting (513, row.id, nullptr)));

        const auto& tree = processor.invisibleParameters;
        ASSERT_EQ (tree.getNumChildren(), 6);
        const auto added = tree.getChild (5);
        EXPECT_EQ (added.getType(), row.id);
        EXPECT_TRUE (added.isEquivalentTo (defaults.getChildWithName (row.id)));

        const auto saved = textOf (writeState (processor));
        EXPECT_NE (saved.find ("<" + row.id.toString().toStdString() + " param=\"" + row.defaultText + "\"/>"), std::string::npos) << saved;

        OrbelantAudioProcessor old;
        moveAwayFromDefaults (old);
        readState (old, envelope (stateWithSetting (512, row.id, nullptr)));
        // 0, not the row's default and not the value set before the load.
        EXPECT_EQ (static_cast<double> (setting (old, row.id)), 0.0);
    }

    // An empty settings element gives the default tree.
    OrbelantAudioProcessor processor;
    moveAwayFromDefaults (processor);
    // A self-closing settings element counts as present but empty, so all six defaults are added.
    readState (processor, envelope (state513 ("<VirelomaCoreInvisibleValueTreeID/>")));
    EXPECT_TRUE (processor.invisibleParameters.isEquivalentTo (defaults));
}

// (Values that are no finite number: the next test.)
TEST (StateBlob, ParameterValuesAreClampedAndNonNumbersReadAsZero)
{
    // Gain clamps to its range ends -6 and 30, even from 3e38. Text that is no number, and a
    // missing value attribute, read 0. The number at the start of 0.25x is kept, and formant
    // clamps -2 up to 0.
    const struct
    {
        const char* id;
        const char* valueAttribute;
        float expected;
    } cases[] = {
        { "gain", "value=\"100\"", 30.0f },
        { "gain", "value=\"-100\"", -6.0f },
        { "gain", "value=\"3e38\"", 30.0f },
        { "gain", "value=\"abc\"", 0.0f },
        { "gain", "", 0.0f },
        { "pitch", "value=\"0.25x\"", 0.25f },
        { "formant", "value=\"-2\"", 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " " + c.valueAttribute);
        OrbelantAudioProcessor processor;
        moveAwayFromDefaults (processor);
        readState (processor, envelope (state513 (parameterElement ("<PARAM id=\"" + std::string (c.id) + "\" " + c.valueAttribute + "/>"))));
        // EXPECT_EQ rather than a float comparison, because clamping yields the range ends
        // exactly.
        EXPECT_EQ (parameter (processor, c.id), c.expected);
    }
}

// A parameter that is no finite number (or none that single precision holds)
// loads at its default, in a state of this version and in a migrated one; it
// used to clamp to an end of its range (an infinite gain gave +30 dB) or, as
// NaN, to read as 0 (one octave down). The other parameters load as they are.
TEST (StateLoad, ParametersThatAreNoFiniteNumberTakeTheirDefaults)
{
    const struct
    {
        const char* id;
        const char* other;
        float defaultValue;
        const char* defaultText;
    } rows[] = {
        { "gain", "12.5", 0.0f, "0.0" },
        { "formant", "0.3", 0.5f, "0.5" },
        { "pitch", "0.7", 0.5f, "0.5" },
    };

    for (const int version : { 513, 512 })
        for (const auto& row : rows)
            for (const auto* fault : { "nan", "-nan", "NaN", "inf", "-inf", "1e39", "-1e400" })
            {
                SCOPED_TRACE (std::string (row.id) + " = " + fault + ", version " + std::to_string (version));
                std::string params;
                for (const auto& r : rows)
                    params += "<PARAM id=\"" + std::string (r.id) + "\" value=\"" + (&r == &row ? fault : r.other) + "\"/>";

                OrbelantAudioProcessor processor;
                moveAwayFromDefaults (processor);
                // Asserted: a non-finite value must not make the whole state be refused, only
                // replace that one value.
                ASSERT_TRUE (loadState (processor, envelope ("<VirelomaCore VirelomaCoreVersion=\"" + std::to_string (version) + "\">"
                                                             + parameterElement (params) + "</VirelomaCore>")));

                for (const auto& r : rows)
                    EXPECT_EQ (parameter (processor, r.id), &r == &row ? r.defaultValue : juce::String (r.other).getFloatValue()) << r.id;

                // Saved as the default, so the next load is clean too.
                const auto saved = textOf (writeState (processor));
                EXPECT_NE (saved.find ("<PARAM id=\"" + std::string (row.id) + "\" value=\"" + row.defaultText + "\"/>"), std::string::npos) << saved;
            }
}

TEST (StateMigration, Version512MovesTheSettingsOutOfTheParameters)
{
    OrbelantAudioProcessor processor;
    // Settings and parameters mixed in one element, as version 512 stored them; detection_hz_high
    // is absent.
    readState (processor, envelope ("<VirelomaCore VirelomaCoreVersion=\"512\">"
                                    + parameterElement ("<PARAM id=\"detection_hz_low\" value=\"120.5\"/>"
                                                        "<PARAM id=\"formant\" value=\"0.25\"/>"
                                                        "<PARAM id=\"gain\" value=\"12.0\"/>"
                                                        "<PARAM id=\"low_latency_mode\" value=\"1.0\"/>"
                                                        "<PARAM id=\"new_quality\" value=\"3.7\"/>"
                                                        "<PARAM id=\"noisegate_threshold\" value=\"-45.0\"/>"
                                                        "<PARAM id=\"pitch\" value=\"0.75\"/>"
                                                        "<PARAM id=\"zerocross_threshold\" value=\"20.0\"/>")
                                    + "<wave_shaper/></VirelomaCore>"));

    EXPECT_FLOAT_EQ (parameter (processor, "gain"), 12.0f);
    EXPECT_FLOAT_EQ (parameter (processor, "formant"), 0.25f);
    EXPECT_FLOAT_EQ (parameter (processor, "pitch"), 0.75f);

    // Written back in the current layout: the settings are gone from the
    // parameter element and the missing detection_hz_high reads as 0.
    EXPECT_EQ (textOf (writeState (processor)),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?> "
               "<VirelomaCore VirelomaCoreVersion=\"513\">"
               "<VirelomaCoreValueTreeID>"
               "<PARAM id=\"formant\" value=\"0.25\"/>"
               "<PARAM id=\"gain\" value=\"12.0\"/>"
               "<PARAM id=\"pitch\" value=\"0.75\"/>"
               "</VirelomaCoreValueTreeID>"
               "<VirelomaCoreInvisibleValueTreeID>"
               "<low_latency_mode param=\"1\"/>"
               "<new_quality param=\"3\"/>"
               "<detection_hz_low param=\"120.5\"/>"
               "<detection_hz_high param=\"0.0\"/>"
               "<noisegate_threshold param=\"-45.0\"/>"
               "<zerocross_threshold param=\"20\"/>"
               "</VirelomaCoreInvisibleValueTreeID>"
               "<wave_shaper/>"
               "</VirelomaCore>");
}

TEST (StateMigration, OldValuesConvertToTheSettingTypes)
{
    // ±1e12 saturate at the int limits instead of wrapping, and a missing PARAM child gives 0 for
    // every type, unlike a faulty value, which gives the default.
    enum class Type { boolean, integer, floating };

    const struct
    {
        const juce::Identifier& id;
        const char* param; // the old PARAM child, or nullptr for none
        Type type;
        double expected;
    } cases[] = {
        { Config::kLowLatencyMode.id, "value=\"1.0\"", Type::boolean, 1 },
        { Config::kLowLatencyMode.id, "value=\"0.0\"", Type::boolean, 0 },
        { Config::kLowLatencyMode.id, "value=\"1e-50\"", Type::boolean, 0 }, // zero once narrowed to float
        { Config::kLowLatencyMode.id, nullptr, Type::boolean, 0 },
        { Config::kQuality.id, "value=\"3.7\"", Type::integer, 3 },
        { Config::kQuality.id, "value=\"-2.9\"", Type::integer, -2 },
        { Config::kQuality.id, "value=\"abc\"", Type::integer, 0 },
        { Config::kQuality.id, "", Type::integer, 0 },
        { Config::kQuality.id, "value=\"1e12\"", Type::integer, std::numeric_limits<int>::max() },
        { Config::kQuality.id, "value=\"-1e12\"", Type::integer, std::numeric_limits<int>::min() },
        { Config::kZerocrossThreshold.id, "value=\"nan\"", Type::integer, 10 }, // a fault value: the default
        { Config::kZerocrossThreshold.id, nullptr, Type::integer, 0 },
        { Config::kDetectionHzLow.id, "value=\"120.5\"", Type::floating, 120.5 },
        { Config::kDetectionHzHigh.id, "value=\"0.1\"", Type::floating, (double) 0.1f },
        { Config::kNoisegateThreshold.id, "value=\"-45\"", Type::floating, -45.0 },
        { Config::kNoisegateThreshold.id, nullptr, Type::floating, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id.toString() + " " + (c.param != nullptr ? c.param : "(none)"));

        // Empty when param is null, so the parameter element has no children; an empty param gives
        // a PARAM with no value attribute.
        const auto child = c.param != nullptr ? "<PARAM id=\"" + c.id.toString().toStdString() + "\" " + c.param + "/>" : std::string();
        OrbelantAudioProcessor processor;
        moveAwayFromDefaults (processor);
        readState (processor, envelope ("<VirelomaCore VirelomaCoreVersion=\"512\">" + parameterElement (child) + "</VirelomaCore>"));

        const auto value = setting (processor, c.id);

        // The var kind is checked as well as the value, because the saved text depends on whether
        // the var is a bool, an int or a double.
        switch (c.type)
        {
            case Type::boolean: EXPECT_TRUE (value.isBool()); break;
            case Type::integer: EXPECT_TRUE (value.isInt()); break;
            case Type::floating: EXPECT_TRUE (value.isDouble()); break;
        }

        // Values pass through float, so 0.1 comes back as the float nearest to it, hence (double)
        // 0.1f in the table.
        EXPECT_EQ (static_cast<double> (value), c.expected);
    }
}

TEST (StateMigration, OnlyVersion512IsMigrated)
{
    const struct
    {
        const char* versionAttribute;
        bool migrated;
    } cases[] = {
        { "VirelomaCoreVersion=\"512\"", true },
        { "VirelomaCoreVersion=\"512abc\"", true }, // the leading integer counts
        { "VirelomaCoreVersion=\"513\"", false },
        { "VirelomaCoreVersion=\"511\"", false },
        { "VirelomaCoreVersion=\"0x200\"", false },
        { "", false },
    };

    // "0x200" has the leading integer 0, so it is not taken as 512, and an absent attribute is not
    // migrated either.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.versionAttribute);
        OrbelantAudioProcessor processor;
        readState (processor, envelope ("<VirelomaCore " + std::string (c.versionAttribute) + ">"
                                        + parameterElement ("<PARAM id=\"new_quality\" value=\"2.0\"/><PARAM id=\"gain\" value=\"3.0\"/>")
                                        + "</VirelomaCore>"));

        EXPECT_FLOAT_EQ (parameter (processor, "gain"), 3.0f);
        // Migrated, new_quality moves into the settings as 2; otherwise quality keeps its default
        // of 0.
        EXPECT_EQ (Config::kQuality.getValue (processor.invisibleParameters), c.migrated ? 2 : 0);
        // Unmigrated, the old child stays in the parameter tree as it was read.
        EXPECT_EQ (processor.processorParameters.state.getChildWithProperty ("id", "new_quality").isValid(), ! c.migrated);
    }
}

TEST (StateMigration, StateWithoutParameterElementIsLeftAsItIs)
{
    // Built without a processor, so update0x201 can be called directly on a version-512 tree that
    // has no parameter element.
    auto state = juce::ValueTree::fromXml ("<VirelomaCore VirelomaCoreVersion=\"512\">"
                                           "<VirelomaCoreInvisibleValueTreeID><new_quality param=\"2\"/></VirelomaCoreInvisibleValueTreeID>"
                                           "<wave_shaper/></VirelomaCore>");
    const auto before = state.createCopy();

    ValueTreeVersionController::update0x201 (state);
    EXPECT_TRUE (state.isEquivalentTo (before));

    // Loaded, its other elements apply as usual.
    OrbelantAudioProcessor processor;
    moveAwayFromDefaults (processor);
    // Through a normal load the settings element still applies, and with no parameter element the
    // parameters keep 7.5.
    readState (processor, envelope (state.toXmlString().toStdString()));
    EXPECT_EQ (processor.invisibleParameters.getNumChildren(), 6);
    EXPECT_EQ (Config::kQuality.getValue (processor.invisibleParameters), 2);
    EXPECT_FLOAT_EQ (parameter (processor, "gain"), 7.5f);
}

TEST (StateLoad, LeavesTheEngineAndTheProcessorMutexAlone)
{
    OrbelantAudioProcessor processor;
    // Prepared, so the transformer and ring buffer exist before the load.
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    // Pointers and values captured to show the load neither rebuilds the engine objects nor pushes
    // new values into them.
    const auto* transformer = processor.voiceTransformer.get();
    const auto* ring = processor.analyzerRingBuffer.get();
    const auto pitchRatio = processor.voiceTransformer->pitchRatio;
    const auto gainDb = processor.cachedGainDb.load();

    OrbelantAudioProcessor source;
    moveAwayFromDefaults (source);
    const auto blob = writeState (source);

    // Another thread holds processMutex the whole time: saving or loading that
    // tried to take it would never return.
    std::mutex gate;
    // gate and changed pass signals between the threads: held says the holder has processMutex,
    // and done lets it go.
    std::condition_variable changed;
    bool held = false, done = false;

    std::thread holder ([&]
    {
        std::lock_guard<std::mutex> engineLock (processor.processMutex);
        std::unique_lock<std::mutex> lock (gate);
        held = true;
        changed.notify_all();
        // Keeps processMutex locked until done is set; the wait releases only gate.
        changed.wait (lock, [&] { return done; });
    });

    {
        std::unique_lock<std::mutex> lock (gate);
        // Waits until the holder has processMutex, so the load really runs while the mutex is
        // held.
        changed.wait (lock, [&] { return held; });
    }

    // If either call took processMutex, it would block here for ever and the test would hang
    // rather than fail.
    readState (processor, blob);
    const auto written = writeState (processor);

    {
        // done is set under gate so that the holder's wait cannot miss it.
        std::lock_guard<std::mutex> lock (gate);
        done = true;
    }
    changed.notify_all();
    holder.join();

    EXPECT_EQ (written, blob);
    EXPECT_EQ (processor.voiceTransformer.get(), transformer);
    EXPECT_EQ (processor.analyzerRingBuffer.get(), ring);
    // The load changes the parameter values, but pitchRatio and cachedGainDb keep what the engine
    // held.
    EXPECT_EQ (processor.voiceTransformer->pitchRatio, pitchRatio);
    EXPECT_EQ (processor.cachedGainDb.load(), gainDb);
}

TEST (StateText, DecodesOnlyWellFormedBlockTexts)
{
    OrbelantAudioProcessor processor;
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    // A real blob in the block-text form: a byte count, a dot, then the encoded bytes.
    const auto blobText = blob.toBase64Encoding();

    const struct
    {
        const char* name;
        juce::String text;
        bool accepted;
        // Four characters hold three bytes, so "3.ABCD" is just filled and "4.ABCD" asks for more
        // than the text holds.
        size_t size;
    } cases[] = {
        { "a state blob", blobText, true, blob.getSize() },
        { "empty block", "0.", true, 0 },
        { "no count", ".AB", true, 0 },
        { "count the text can just fill", "3.ABCD", true, 3 },
        { "no dot", "519", false, 0 },
        { "empty text", "", false, 0 },
        { "negative count", "-1.AAAA", false, 0 },
        { "most negative count", "-2147483648.AAAA", false, 0 },
        { "count beyond the text", "4.ABCD", false, 0 },
        { "huge count", "2000000000.AB", false, 0 },
        { "count that overflows", "99999999999999999999.AB", false, 0 },
        { "space before the count", " 3.ABCD", false, 0 },
        { "letters in the count", "3x.ABCD", false, 0 },
        // Found by fuzzing: read as UTF-8 by the framework, a truncated sequence
        // decodes to "." and the reader then steps past the end of the text.
        { "truncated UTF-8 sequence", juce::String::fromUTF8 ("1\xE0\xAE", 3), false, 0 },
        { "non-ASCII groups", juce::String::fromUTF8 ("1.\xC3\xA9" "AB"), false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Starts with nine known bytes, so a refused text can be shown to leave the block
        // untouched.
        juce::MemoryBlock block ("untouched", 9);
        EXPECT_EQ (lumo::fromBase64Encoding (block, c.text), c.accepted);

        if (c.accepted)
            EXPECT_EQ (block.getSize(), c.size);
        else
            EXPECT_EQ (block, juce::MemoryBlock ("untouched", 9));
    }

    juce::MemoryBlock decoded;
    // Decoding the blob's own text must give back the exact blob.
    ASSERT_TRUE (lumo::fromBase64Encoding (decoded, blobText));
    EXPECT_EQ (decoded, blob);
}
