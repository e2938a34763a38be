/*
 * Supports end-to-end tests that start the built program against a private X display and a JACK or
 * PipeWire server. The helpers write and read its settings file, write malformed settings files,
 * drive its windows through xdotool and screenshots, and route audio through it. RunningProgram
 * owns the launched process and the environment it was given, and every xdotool call passes that
 * same environment so it reaches the same display and server. Most actions poll with waitUntil and
 * retry, because a click can be lost while the program is busy. Audio helpers start a recorder,
 * wait for its ports or links, then play.
 */
#include "tests/support/ProgramHarness.h"

#include "tests/support/Screenshot.h"

#include "bench/RenderSupport.h"
#include "engine/Config.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vtest
{

namespace
{
using namespace std::chrono_literals;

// storeAsXML makes save() write XML. Both callers pass an explicit file, so the name and suffix
// here do not choose the path.
juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "VirelomaCore";
    options.filenameSuffix = ".settings";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

// Splits on newlines and drops empty lines, so a trailing newline gives no extra entry.
std::vector<std::string> lines (const std::string& text)
{
    std::vector<std::string> result;
    std::stringstream stream (text);
    for (std::string line; std::getline (stream, line);)
        if (! line.empty())
            result.push_back (line);
    return result;
}
} // namespace

// Returns an empty buffer when the file cannot be read. The error text is discarded, so callers
// check the sample count.
juce::AudioBuffer<float> readWav (const juce::File& file)
{
    std::string error;
    auto recording = vtool::readWav (file, error);
    return recording ? std::move (recording->signal) : juce::AudioBuffer<float> {};
}

juce::File writeTone (const std::string& folder, double seconds, double rate, float level)
{
    // The tone is stereo with seconds × rate samples, truncated. For example, 0.5 s at 48000 Hz
    // gives 24000 samples of a 440 Hz sine at amplitude level.
    juce::AudioBuffer<float> tone (2, static_cast<int> (seconds * rate));
    for (int i = 0; i < tone.getNumSamples(); ++i)
    {
        const auto value = level * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate));
        tone.setSample (0, i, value);
        tone.setSample (1, i, value);
    }

    const auto file = juce::File (folder).getChildFile ("tone.wav");
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), rate, 2, 24, {}, 0));
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()))
        ADD_FAILURE() << "cannot write the tone";
    return file;
}

//==============================================================================
juce::File programSettingsFile (const std::string& home)
{
    return juce::File (home).getChildFile (".VirelomaCore").getChildFile ("VirelomaCore.settings");
}

void writeProgramSettings (const std::string& home, const Settings& values)
{
    const auto file = programSettingsFile (home);
    // The folder is created if missing. The old file is deleted because PropertiesFile loads an
    // existing file on construction, and keys absent from values would otherwise survive into the
    // saved file.
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::PropertiesFile properties (file, settingsOptions());
    for (auto& [key, value] : values)
        properties.setValue (key, value);
    if (! properties.save())
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
}

Settings readProgramSettings (const std::string& home)
{
    Settings result;
    const auto file = programSettingsFile (home);
    // A missing file gives an empty map, and no file is created.
    if (! file.existsAsFile())
        return result;
    juce::PropertiesFile properties (file, settingsOptions());
    const auto& all = properties.getAllProperties();
    for (int i = 0; i < all.size(); ++i)
        result[all.getAllKeys()[i]] = all.getAllValues()[i];
    return result;
}

//==============================================================================
namespace
{
void writeText (const juce::File& file, const juce::String& text)
{
    if (! file.replaceWithText (text, false, false, nullptr))
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
}

juce::String repeated (const char* unit, int times)
{
    return juce::String::repeatedString (unit, times);
}

// The number of VALUE entries the 40,000 keys case writes. Names are padded to five digits,
// key00000 to key39999.
constexpr int kHostileKeys = 40000;

// A settings file whose "audioSetup" is nested `depth` deep, as elements or
// as text escaped in the value.
void writeNestedSettings (const juce::File& file, int depth, bool escaped)
{
    // Either real nested elements that close the VALUE tag, or the same nesting written as escaped
    // text in a val attribute that ends with />. For example, depth 2 unescaped gives
    // ><a><a></a></a></VALUE>.
    const auto value = escaped ? "val=\"" + repeated ("&lt;a&gt;", depth) + repeated ("&lt;/a&gt;", depth) + "\"/>"
                               : ">" + repeated ("<a>", depth) + repeated ("</a>", depth) + "</VALUE>";
    // The prefix leaves the audioSetup VALUE tag open after its name, and value completes it.
    writeText (file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"windowX\" val=\"40\"/>\n"
                     "  <VALUE name=\"audioSetup\" " + value + "\n</PROPERTIES>\n");
}

// The framework's binary properties: a key count, then each key and value as
// zero-terminated UTF-8.
void writeBinaryPairs (juce::OutputStream& out, const std::vector<std::pair<juce::String, juce::String>>& pairs)
{
    out.writeInt (static_cast<int> (pairs.size()));
    for (auto& [key, value] : pairs)
    {
        out.writeString (key);
        out.writeString (value);
    }
}

void writeBytes (const juce::File& file, const juce::MemoryOutputStream& bytes)
{
    if (! file.replaceWithData (bytes.getData(), bytes.getDataSize()))
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
}
} // namespace

const std::vector<HostileSettingsFile>& hostileSettingsFiles()
{
    // Built once on first call and returned by reference. Each writer runs only when a test calls
    // it, so the large payloads are produced on demand.
    static const std::vector<HostileSettingsFile> cases {
        // The framework's reader overflowed its stack on this.
        { "nesting 40,000 deep", [] (const juce::File& f) { writeNestedSettings (f, 40000, false); }, true },
        // The framework read this and wrote it back indented, at 50 MB.
        { "nesting 5,000 deep", [] (const juce::File& f) { writeNestedSettings (f, 5000, false); }, true },
        // The framework read these, and the holder's parse of the value overflowed its stack.
        { "nesting 40,000 deep escaped in audioSetup", [] (const juce::File& f) { writeNestedSettings (f, 40000, true); }, true },
        { "nesting 3,000 deep escaped in audioSetup", [] (const juce::File& f) { writeNestedSettings (f, 3000, true); }, false },
        // The framework's reader crashed turning this value into one line of text.
        { "element after text in a value", [] (const juce::File& f) {
              writeText (f, "<PROPERTIES><VALUE name=\"windowX\" val=\"40\"/>"
                            "<VALUE name=\"audioSetup\"><a>text<b><c/></b></a></VALUE></PROPERTIES>");
          }, true },
        { "processing instruction before text", [] (const juce::File& f) {
              writeText (f, "<PROPERTIES><?x?>text</PROPERTIES>");
          }, true },
        { "UTF-8 lead byte cut off in an attribute", [] (const juce::File& f) {
              juce::MemoryOutputStream out;
              // The file ends right after a byte that starts a three-byte UTF-8 sequence, inside
              // an attribute that is never closed.
              out << "<PROPERTIES><VALUE name=\"windowX\" val=\"4";
              out.writeByte (static_cast<char> (0xe3));
              writeBytes (f, out);
          }, true },
        { "document type naming /dev/zero", [] (const juce::File& f) {
              // The value uses an entity that is never declared, and the document type names a
              // system file that never ends when read.
              writeText (f, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE PROPERTIES SYSTEM \"/dev/zero\">\n"
                            "<PROPERTIES>\n  <VALUE name=\"windowX\" val=\"&zero;\"/>\n</PROPERTIES>\n");
          }, true },
        { "FIFO", [] (const juce::File& f) {
              // A FIFO takes the place of a regular file, and opening it for reading blocks until
              // a writer appears. mkfifo fails if the path already exists.
              if (::mkfifo (f.getFullPathName().toRawUTF8(), 0600) != 0)
                  throw std::runtime_error ("cannot make a FIFO");
          }, true },
        { "compressed binary form", [] (const juce::File& f) {
              // 16 MB of value in a few kilobytes.
              juce::MemoryOutputStream out;
              // The magic word is written uncompressed. The inner scope destroys the compressor so
              // it flushes into out before the bytes go to the file. 16 << 20 is 16,777,216
              // characters.
              out.writeInt (static_cast<int> (juce::ByteOrder::makeInt ('C', 'P', 'R', 'P')));
              {
                  juce::GZIPCompressorOutputStream zipped (out, 9);
                  writeBinaryPairs (zipped, { { "windowX", "40" }, { "filler", repeated ("a", 16 << 20) } });
              }
              writeBytes (f, out);
          }, true },
        { "plain binary form", [] (const juce::File& f) {
              juce::MemoryOutputStream out;
              // The plain binary form has the magic word followed directly by the pairs, with no
              // compression.
              out.writeInt (static_cast<int> (juce::ByteOrder::makeInt ('P', 'R', 'O', 'P')));
              writeBinaryPairs (out, { { "windowX", "40" }, { "windowY", "60" } });
              writeBytes (f, out);
          }, true },
        { "40,000 keys", [] (const juce::File& f) {
              juce::MemoryOutputStream out;
              // Every line ends with CRLF.
              out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n";
              for (int i = 0; i < kHostileKeys; ++i)
                  out << "  <VALUE name=\"key" << juce::String (i).paddedLeft ('0', 5) << "\" val=\"value\"/>\r\n";
              out << "</PROPERTIES>\r\n";
              writeBytes (f, out);
          }, true },
    };
    return cases;
}

// Lists files and folders beside the settings file whose names start with its name plus
// ".unreadable", skipping hidden ones. The list is sorted so comparisons see a fixed order.
std::vector<juce::File> setAsideSettingsFiles (const juce::File& settingsFile)
{
    std::vector<juce::File> found;
    for (const auto& entry : juce::RangedDirectoryIterator (settingsFile.getParentDirectory(), false,
                                                            settingsFile.getFileName() + ".unreadable*",
                                                            juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
        found.push_back (entry.getFile());
    std::sort (found.begin(), found.end());
    return found;
}

// The result is "missing", "fifo", "unreadable", or "file:" followed by the bytes, so a path can
// be compared before and after. lstat looks at the path itself without following links. The FIFO
// check comes before reading, because opening a FIFO would block.
std::string fileIdentity (const juce::File& file)
{
    struct stat info {};
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return "missing";
    if (S_ISFIFO (info.st_mode))
        return "fifo";
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return "unreadable";
    return "file:" + std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

juce::String stateText (float pitch, float formant, float gainDb)
{
    // A fresh processor is used, so every parameter other than these three keeps its default in
    // the saved state.
    OrbelantAudioProcessor processor;
    vtool::setParameter (processor, juce::String (Config::kPitch.id), pitch);
    vtool::setParameter (processor, juce::String (Config::kFormant.id), formant);
    vtool::setParameter (processor, juce::String (Config::kGain.id), gainDb);
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob.toBase64Encoding();
}

float pitchInStateText (const juce::String& text)
{
    juce::MemoryBlock blob;
    // Returns -1 when the text is not valid base64 or decodes to nothing.
    if (! blob.fromBase64Encoding (text) || blob.getSize() == 0)
        return -1.0f;
    OrbelantAudioProcessor processor;
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    auto* parameter = processor.processorParameters.getParameter (juce::String (Config::kPitch.id));
    // getValue gives the parameter's value in the framework's normalised range. Returns -1 if the
    // parameter is not found.
    return parameter != nullptr ? parameter->getValue() : -1.0f;
}

int pitchFaderY (double position)
{
    // The result is linear in position. Position 0 gives kTitleBar + 276, 1 gives kTitleBar + 41,
    // and 0.5 gives kTitleBar + 159, because lround rounds 158.5 away from zero.
    return kTitleBar + static_cast<int> (std::lround (276.0 - 235.0 * position));
}

bool pitchThumbAt (const juce::Image& mainWindow, double position)
{
    // The look-and-feel's slider thumb.
    const juce::Colour thumbColour { 0xFF42A2C8 };
    // A 12 by 8 box centred on the thumb's expected place. Returns true when more than 48 of its
    // 96 pixels count as the thumb colour.
    const juce::Rectangle<int> thumb { kPitchFaderMiddle.x - 6, pitchFaderY (position) - 4, 12, 8 };
    return countPixels (mainWindow, thumb, thumbColour, 12) > thumb.getWidth() * thumb.getHeight() / 2;
}

//==============================================================================
RunningProgram::RunningProgram (const PrivateDisplay& display, const PrivateJackServer* jack,
                                const std::string& home, const Environment& extraEnv,
                                const std::vector<std::string>& launcher)
{
    // The environment is built in this order: the display's entries, HOME, then either the JACK
    // server's entries or a server name made unique by this process id, and extraEnv last.
    env = display.env();
    env.emplace_back ("HOME", home);
    if (jack != nullptr)
        for (auto& entry : jack->env())
            env.push_back (entry);
    else
        env.emplace_back ("JACK_DEFAULT_SERVER", "vc-no-server-" + std::to_string (getpid()));
    for (auto& entry : extraEnv)
        env.push_back (entry);

    // Standard output and error go to hidden files in home, which standardOutput() and
    // standardError() read back.
    outputFile = home + "/.program-stdout";
    errorFile = home + "/.program-stderr";
    auto command = launcher;
    command.push_back (VIRELOMA_PROGRAM);
    // The program starts here, at construction.
    program.emplace (command, env, outputFile, -1, errorFile);
}

RunningProgram::~RunningProgram() = default;

double RunningProgram::cpuSeconds() const
{
    // /proc/PID/stat: after the name in parentheses come the state (field
    // 3) and, as fields 14 and 15, the user and system time in clock ticks.
    const auto text = juce::File ("/proc/" + std::to_string (program->pid()) + "/stat").loadFileAsString().toStdString();
    // The last ')' is searched for because the process name may itself contain parentheses or
    // spaces. If the stat file cannot be read the text is empty and the result is -1. For example,
    // 150 user plus 50 system ticks at 100 ticks per second gives 2.0 s.
    const auto nameEnd = text.rfind (')');
    if (nameEnd == std::string::npos)
        return -1.0;
    std::istringstream fields (text.substr (nameEnd + 1));
    std::string field;
    double ticks = 0.0;
    for (int number = 3; number <= 15 && fields >> field; ++number)
        if (number >= 14)
            ticks += std::atof (field.c_str());
    return ticks / static_cast<double> (sysconf (_SC_CLK_TCK));
}

std::string RunningProgram::standardOutput() const { return juce::File (outputFile).loadFileAsString().toStdString(); }
std::string RunningProgram::standardError() const { return juce::File (errorFile).loadFileAsString().toStdString(); }

bool RunningProgram::waitForPorts (std::chrono::milliseconds timeout)
{
    // Lists ports with jack_lsp every 200 ms until the program's first input port appears or the
    // timeout passes.
    return waitUntil ([this] {
        const auto listed = run ({ "jack_lsp" }, env, 10s);
        return listed.output.find ("VirelomaCore:in_1") != std::string::npos;
    }, timeout, 200ms);
}

std::vector<WindowGeometry> RunningProgram::windows() const
{
    // Windows are searched by the program's process id. Output lines that are not purely digits
    // are skipped, and so is any window 1 pixel or less wide or high.
    std::vector<WindowGeometry> result;
    const auto found = run ({ "xdotool", "search", "--onlyvisible", "--pid",
                              std::to_string (program->pid()) }, env, 10s);
    for (auto& id : lines (found.output))
    {
        if (id.find_first_not_of ("0123456789") != std::string::npos)
            continue;
        // The geometry's six lines, then the title's (empty for the main window).
        const auto shell = run ({ "xdotool", "getwindowgeometry", "--shell", id, "getwindowname", id }, env, 10s);
        WindowGeometry g;
        g.id = id;
        std::stringstream stream (shell.output);
        int geometryLines = 0;
        for (std::string line; std::getline (stream, line);)
        {
            // The --shell output also has WINDOW and SCREEN lines, which fall through the key
            // checks. The seventh line is the title.
            if (geometryLines == 6)
            {
                g.title = line;
                break;
            }
            ++geometryLines;
            const auto eq = line.find ('=');
            if (eq == std::string::npos)
                continue;
            const auto key = line.substr (0, eq);
            const int value = std::atoi (line.substr (eq + 1).c_str());
            if (key == "X") g.x = value;
            else if (key == "Y") g.y = value;
            else if (key == "WIDTH") g.width = value;
            else if (key == "HEIGHT") g.height = value;
        }
        if (g.width > 1 && g.height > 1)
            result.push_back (g);
    }
    // Largest area first, so front() is the biggest window.
    std::sort (result.begin(), result.end(), [] (auto& a, auto& b) {
        return a.width * a.height > b.width * b.height;
    });
    return result;
}

std::string RunningProgram::describeWindows() const
{
    std::string text;
    for (auto& w : windows())
        text += "\n  \"" + w.title + "\" at " + std::to_string (w.x) + "," + std::to_string (w.y) + ", "
                + std::to_string (w.width) + " x " + std::to_string (w.height);
    // Returns the text "no windows" when nothing is listed.
    return text.empty() ? "no windows" : "windows:" + text;
}

std::optional<WindowGeometry> RunningProgram::waitForWindows (size_t count,
                                                              std::chrono::milliseconds timeout) const
{
    // Returns the largest window once at least count windows exist, or nothing on timeout.
    std::optional<WindowGeometry> largest;
    waitUntil ([&] {
        const auto all = windows();
        if (all.size() < count)
            return false;
        largest = all.front();
        return true;
    }, timeout, 200ms);
    return largest;
}

std::optional<WindowGeometry> RunningProgram::window (const std::string& title) const
{
    // Each call runs xdotool afresh, so the result reflects the screen right now. The title must
    // match exactly.
    for (auto& candidate : windows())
        if (candidate.title == title)
            return candidate;
    return std::nullopt;
}

std::optional<WindowGeometry> RunningProgram::waitForWindow (const std::string& title,
                                                             std::chrono::milliseconds timeout) const
{
    std::optional<WindowGeometry> found;
    waitUntil ([&] { return (found = window (title)).has_value(); }, timeout, 200ms);
    return found;
}

std::optional<WindowGeometry> RunningProgram::waitForMenu (std::chrono::milliseconds timeout) const
{
    // The menu's window is made before it shows, so it has been up at least
    // as long as since it was first seen.
    std::optional<WindowGeometry> menu;
    std::chrono::steady_clock::time_point firstSeen;
    const bool settled = waitUntil ([&] {
        const auto found = window ("menu");
        const auto now = std::chrono::steady_clock::now();
        if (! found)
        {
            // If the menu disappears, the record is cleared, so the settle time has to pass
            // without a break.
            menu.reset();
            return false;
        }
        // A menu with a new window id restarts the timer.
        if (! menu || menu->id != found->id)
        {
            menu = found;
            firstSeen = now;
        }
        return now - firstSeen >= kMenuSettleTime;
    }, timeout, 50ms);
    return settled ? menu : std::nullopt;
}

bool RunningProgram::pickFromMenu (juce::Point<int> openAt, juce::Point<int> itemAt,
                                   const std::function<bool()>& tookEffect, std::chrono::milliseconds effectTimeout)
{
    // Each attempt opens the menu unless one is already up, waits for it to settle, clicks the
    // item, waits for the menu to close, then polls tookEffect. Returns false after four failed
    // attempts, or at once when the item's point lies outside the menu.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        if (! window ("menu"))
            click (openAt.x, openAt.y);

        // No menu: the opening click was lost (the program was busy, or a
        // list opened and closed before it could be seen); it is clicked again.
        const auto menu = waitForMenu();
        if (! menu)
        {
            std::cout << "no menu came up; opening it again" << std::endl;
            continue;
        }

        // The click would land on whatever lies under the item's place.
        if (! menu->contains (itemAt))
            return false;

        click (itemAt.x, itemAt.y);

        // A menu that took the click goes away; one still up did not take it
        // and its item is clicked again.
        const bool closed = waitUntil ([&] {
            const auto now = window ("menu");
            return ! now || now->id != menu->id;
        }, 10s, 100ms);
        if (! closed)
        {
            std::cout << "the menu did not take the click; clicking its item again" << std::endl;
            continue;
        }

        // A closed menu whose pick shows no effect starts a new attempt.
        if (waitUntil (tookEffect, effectTimeout, 100ms))
            return true;
        std::cout << "the pick had no effect; picking again" << std::endl;
    }
    return false;
}

std::optional<bool> RunningProgram::closeButtonEnabled (const WindowGeometry& target) const
{
    // The look-and-feel draws the close button's cross in this red, and at
    // 60 % over the title bar's colour while the button is disabled.
    const juce::Colour cross { 0xFF9A131D };
    // A window that is neither bright nor dimmed gives no answer, which callers read as they
    // choose.
    const juce::Colour dimmed = juce::Colour (0xFF263238).interpolatedWith (cross, 0.6f);
    // If env holds more than one DISPLAY entry, the last one wins, so one from extraEnv replaces
    // the display's own.
    std::string display;
    for (auto& [name, value] : env)
        if (name == "DISPLAY")
            display = value;
    // A square of side kTitleBar at the window's top right corner. At least 8 bright-cross pixels
    // mean enabled, and otherwise at least 8 dimmed pixels mean disabled.
    const juce::Rectangle<int> button { target.x + target.width - kTitleBar, target.y, kTitleBar, kTitleBar };
    const auto shot = screenshot (display);
    if (countPixels (shot, button, cross, 8) >= 8)
        return true;
    if (countPixels (shot, button, dimmed, 8) >= 8)
        return false;
    return std::nullopt;
}

bool RunningProgram::activate (const WindowGeometry& target) const
{
    // An unreadable button is taken as already active.
    if (closeButtonEnabled (target).value_or (true))
        return true;
    // Clicks the middle of the title bar, then waits up to 10 s for the bright cross. An
    // unreadable button counts as not yet active.
    click (target.x + target.width / 2, target.y + kTitleBar / 2);
    return waitUntil ([&] { return closeButtonEnabled (target).value_or (false); }, 10s, 100ms);
}

void RunningProgram::pressEscape (const WindowGeometry& target) const
{
    // Without a window manager only the program and this move the keyboard
    // focus. The focus request and the key go over one connection, so the
    // server handles them in that order.
    run ({ "xdotool", "windowfocus", target.id, "key", "Escape" }, env, 10s);
}

bool RunningProgram::waitUntilGone (const WindowGeometry& target, std::chrono::milliseconds timeout) const
{
    // Returns true once no listed window has the target's id, which also holds if the whole
    // program has gone.
    return waitUntil ([&] {
        const auto all = windows();
        return std::none_of (all.begin(), all.end(), [&] (auto& w) { return w.id == target.id; });
    }, timeout, 100ms);
}

bool RunningProgram::dismissMenusAndDialogs() const
{
    // Menus and dialogs are every titled window except Analyzer and Config.
    const auto menusAndDialogs = [this] {
        auto all = windows();
        all.erase (std::remove_if (all.begin(), all.end(), [] (auto& w) {
            return w.title.empty() || w.title == "Analyzer" || w.title == "Config";
        }), all.end());
        return all;
    };

    // Each of up to eight rounds sends one Escape. Returns false when neither a dialog nor the
    // main window is there to take the key.
    for (int round = 0; round < 8; ++round)
    {
        const auto open = menusAndDialogs();
        if (open.empty())
            return true;

        // A menu's window takes no keys: Escape goes to a dialog, or else to
        // the main window, and from there to the modal menu on top, whichever
        // window is active. A dialog takes it only as the active window; the
        // click that makes it so would only close a menu over it, so menus go
        // first.
        const bool menuOpen = std::any_of (open.begin(), open.end(), [] (auto& w) { return w.title == "menu"; });
        const auto dialog = std::find_if (open.begin(), open.end(), [] (auto& w) { return w.title != "menu"; });
        const auto main = window ("");
        if (dialog != open.end())
        {
            if (! menuOpen)
                activate (*dialog);
            pressEscape (*dialog);
        }
        else if (main)
        {
            pressEscape (*main);
        }
        else
        {
            return false;
        }

        // A round whose Escape closed nothing still counts, so at most eight Escapes are ever
        // sent.
        waitUntil ([&] { return menusAndDialogs().size() < open.size(); }, 5s, 100ms);
    }
    return menusAndDialogs().empty();
}

void RunningProgram::moveWindow (const WindowGeometry& target, int x, int y) const
{
    // --sync makes xdotool wait until the window has moved before returning.
    run ({ "xdotool", "windowmove", "--sync", target.id, std::to_string (x), std::to_string (y) }, env, 10s);
}

void RunningProgram::key (const std::string& keyName) const
{
    run ({ "xdotool", "key", keyName }, env, 10s);
}

void RunningProgram::typeIntoTextBox (const WindowGeometry& target, const std::string& text) const
{
    // The focus request and the keys go over one connection, so the server
    // handles them in that order; "type" takes the rest of the line.
    run ({ "xdotool", "windowfocus", target.id, "key", "ctrl+a", "type", text }, env, 10s);
    // Return goes as its own command, because "type" has already taken the rest of the first
    // command.
    run ({ "xdotool", "key", "Return" }, env, 10s);
}

void RunningProgram::click (int x, int y) const
{
    // --sync waits until the pointer has arrived before the click is sent.
    run ({ "xdotool", "mousemove", "--sync", std::to_string (x), std::to_string (y),
           "click", "1" }, env, 10s);
}

void RunningProgram::drag (int fromX, int fromY, int toX, int toY) const
{
    run ({ "xdotool", "mousemove", "--sync", std::to_string (fromX), std::to_string (fromY),
           "mousedown", "1" }, env, 10s);
    // A few steps, so the component sees a drag and not a jump.
    for (int step = 1; step <= 8; ++step)
        run ({ "xdotool", "mousemove", "--sync",
               std::to_string (fromX + (toX - fromX) * step / 8),
               std::to_string (fromY + (toY - fromY) * step / 8) }, env, 10s);
    // The integer steps end exactly on the target. For example, going from 0 to 100 visits 12, 25,
    // 37, 50, 62, 75, 87 and 100.
    run ({ "xdotool", "mouseup", "1" }, env, 10s);
}

std::optional<int> RunningProgram::pressCloseButton (std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    // Long enough for a sanitized program on a busy machine to store its
    // settings and close its devices after a click it took.
    constexpr auto kPressAgainAfter = std::chrono::seconds (8);
    // Returns the exit status. Returns nothing when there was no main window at the first press,
    // or when the program has not exited by the deadline.
    const auto deadline = Clock::now() + timeout;
    const auto waitAtMost = [this] (Clock::duration limit) {
        return program->wait (std::chrono::duration_cast<std::chrono::milliseconds> (std::max (limit, Clock::duration::zero())));
    };

    for (int press = 1;; ++press)
    {
        // The main window is the one without a title; once it has gone, the
        // program is on its way out.
        const auto main = window ("");
        if (! main)
            return press == 1 ? std::nullopt : waitAtMost (deadline - Clock::now());
        if (press > 1)
            std::cout << "the program still runs after its close button; pressing it again" << std::endl;
        activate (*main);
        clickCloseButton (*main);

        // When less than 8 s is left, the remaining time is waited out and no further press is
        // made.
        if (deadline - Clock::now() <= kPressAgainAfter)
            return waitAtMost (deadline - Clock::now());
        if (const auto status = waitAtMost (kPressAgainAfter))
            return status;
    }
}

void RunningProgram::clickCloseButton (const WindowGeometry& target) const
{
    // Clicks 12 pixels in from the right edge, at the middle of the title bar.
    click (target.x + target.width - 12, target.y + kTitleBar / 2);
}

//==============================================================================
std::unique_ptr<Process> startPlaying (const PrivateJackServer& jack, const juce::File& input,
                                       const std::string& workFolder)
{
    auto env = jack.env();
    // jack-play connects to the program's input ports, with %d standing for the channel number.
    env.emplace_back ("JACK_PLAY_CONNECT_TO", "VirelomaCore:in_%d");
    auto player = std::make_unique<Process> (std::vector<std::string> { "jack-play", "-c", "3",
                                                                        input.getFullPathName().toStdString() },
                                             env, workFolder + "/jack-play.log");
    // Returns once the player's ports appear, once it exits, or after 10 s, without reporting a
    // timeout.
    waitUntil ([&] { return ! jack.ports ("jack-play").empty() || ! player->running(); }, 10s, 50ms);
    return player;
}

juce::AudioBuffer<float> playThroughProgram (const PrivateJackServer& jack, const juce::File& input,
                                             double seconds, const std::string& workFolder)
{
    const auto recording = workFolder + "/recorded.wav";
    // The recorder starts and is awaited first, so the recording covers the start of playback.
    Process recorder ({ "jack-record", "-f", "0x10006", "-n", "2", "-p", "VirelomaCore:out_%d",
                        "-t", std::to_string (seconds), recording },
                      jack.env(), workFolder + "/jack-record.log");
    waitUntil ([&] { return ! jack.ports ("jack-record").empty() || ! recorder.running(); }, 10s, 50ms);
    const auto player = startPlaying (jack, input, workFolder);

    // The recorder gets 20 s beyond its recording time to finish. The player is then stopped with
    // a 2 s allowance.
    recorder.wait (std::chrono::milliseconds (static_cast<long> (seconds * 1000.0)) + 20s);
    player->terminate (2s);
    // Returns an empty buffer when the recording cannot be read.
    return readWav (juce::File (recording));
}

juce::AudioBuffer<float> recordSink (const PrivatePipeWire& pipewire, const std::string& workFolder,
                                     const std::function<void()>& during, std::chrono::milliseconds after)
{
    const auto file = workFolder + "/monitor.wav";
    const auto monitor = std::string (PrivatePipeWire::sinkNode) + ":monitor_FL";
    // The monitor's links are counted before the recorder starts, so the wait below sees the
    // recorder's own link arrive.
    const auto before = pipewire.links (monitor).size();
    Process recorder ({ "pw-record", "--target", PrivatePipeWire::sinkNode, "-P", "{ stream.capture.sink = true }",
                        "--format", "f32", "--rate", "48000", "--channels", "2", file },
                      pipewire.env(), workFolder + "/pw-record.log");
    EXPECT_TRUE (waitUntil ([&] { return pipewire.links (monitor).size() > before; }, 10s, 100ms))
        << "the recorder did not reach the sink's monitor";

    // The recorder is already linked, so whatever during() plays is captured.
    during();
    std::this_thread::sleep_for (after); // the sound after `during`, as long as asked for
    recorder.terminate(); // pw-record ends its file on SIGTERM
    return readWav (juce::File (file));
}

std::unique_ptr<Process> playIntoSource (const PrivatePipeWire& pipewire, const juce::File& input,
                                         const std::string& workFolder)
{
    const std::string player = "vireloma_test_player";
    // Autoconnect is off and the node has a fixed name, so its ports can be found by prefix and
    // linked by hand.
    auto process = std::make_unique<Process> (std::vector<std::string> { "pw-play", "-P", "{ node.autoconnect = false node.name = " + player + " }",
                                                                         input.getFullPathName().toStdString() },
                                              pipewire.env(), workFolder + "/pw-play.log");

    // The player's ports come up a moment after it starts.
    const auto portsOf = [&] (const char* direction, const std::string& node) {
        std::vector<std::string> found;
        for (const auto& line : lines (run ({ "pw-link", direction }, pipewire.env(), 10s).output))
            if (line.rfind (node + ":", 0) == 0)
                found.push_back (line);
        return found;
    };
    std::vector<std::string> outputs;
    const bool linked = waitUntil ([&] {
        outputs = portsOf ("-o", player);
        const auto inputs = portsOf ("-i", PrivatePipeWire::sourceNode);
        if (outputs.empty() || inputs.empty())
            return false;
        // Ports are paired by their position in pw-link's listings, and extra ports on either side
        // stay unlinked. An existing link is left alone. A failed pw-link makes this poll return
        // false, so the next poll tries again.
        for (size_t i = 0; i < outputs.size() && i < inputs.size(); ++i)
        {
            const auto present = pipewire.links (outputs[i]);
            if (std::find (present.begin(), present.end(), inputs[i]) == present.end()
                && run ({ "pw-link", outputs[i], inputs[i] }, pipewire.env(), 10s).exitCode != 0)
                return false;
        }
        return true;
    }, 10s, 100ms);
    // Only the number of player ports found is reported. The process is returned whether or not
    // linking succeeded.
    EXPECT_TRUE (linked) << "the player could not be linked to the source; its ports: " << outputs.size();
    return process;
}

juce::File testVoice (const char* name)
{
    // The name is looked up in the test audio folder. Whether the file exists is not checked.
    return juce::File (VIRELOMA_AUDIO_DIR).getChildFile (name);
}

} // namespace vtest
