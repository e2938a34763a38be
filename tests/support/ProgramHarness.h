#pragma once

#include "tests/support/RealParts.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Runs the real VirelomaCore binary against a private display, a private JACK
// server and a HOME of its own, and drives it from outside as a user would:
// xdotool for the mouse, JACK clients for the sound, the settings file on disk.
namespace vtest
{

using Settings = std::map<juce::String, juce::String>;

// The user settings file the program keeps under `home`.
juce::File programSettingsFile (const std::string& home);

// Writes `values` as the program's user settings file (JUCE's properties XML).
void writeProgramSettings (const std::string& home, const Settings& values);

// The keys and values of the program's user settings file (empty when absent or unreadable).
Settings readProgramSettings (const std::string& home);

// Settings files made to hurt, as a user's damaged disk or someone else's
// hand may leave them: elements nested thousands deep (in the file, and
// escaped inside "audioSetup"), an element after text inside a value (the
// framework's one-line writer crashes on it), a processing instruction
// before text, a UTF-8 lead byte cut off inside an attribute, a document
// type that names /dev/zero, a FIFO, the framework's compressed and plain
// binary forms, 40,000 keys.
struct HostileSettingsFile
{
    const char* name;
    // Puts the case at `file`, whose folder exists.
    std::function<void (const juce::File&)> make;
    // True when the file as a whole is unreadable and must be kept aside;
    // false when only a value in it is refused (the file is read).
    bool unreadable;
};

const std::vector<HostileSettingsFile>& hostileSettingsFiles();

// The copies of unreadable settings files moved aside beside `settingsFile`.
std::vector<juce::File> setAsideSettingsFiles (const juce::File& settingsFile);

// What is at `file`: "file:" and its bytes, "fifo" for a FIFO (which is not
// read), or "missing".
std::string fileIdentity (const juce::File& file);

// A processor state in the settings file's "filterState" text form, with the
// given fader positions (0..1) and gain in dB.
juce::String stateText (float pitch, float formant = 0.5f, float gainDb = 0.0f);

// The fader positions stored in a "filterState" text (-1 when it cannot be read).
float pitchInStateText (const juce::String& text);

// Places in the program's windows, from a window's top-left corner: without
// a window manager JUCE draws its own title bar, with the close button at its
// right end.
constexpr int kTitleBar = 26;
const juce::Point<int> kAnalyzerButton { 90, kTitleBar + 422 };
const juce::Point<int> kConfigButton { 90, kTitleBar + 454 };

// The main window's pitch fader: the middle of its travel, the row its thumb
// is drawn at for a position (0..1), and the text box under it.
const juce::Point<int> kPitchFaderMiddle { 50, kTitleBar + 158 };
int pitchFaderY (double position);
const juce::Point<int> kPitchText { 50, kTitleBar + 292 };

// Whether an image of the main window shows the pitch fader's thumb at
// `position`.
bool pitchThumbAt (const juce::Image& mainWindow, double position);

struct WindowGeometry
{
    std::string id;
    int x = 0, y = 0, width = 0, height = 0;
    // Empty for the main window; "menu" for a popup menu.
    std::string title;

    bool contains (juce::Point<int> p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
};

// A popup menu ignores a mouse-up that comes within 250 ms of its window's
// creation (so that the press which opened it does not also pick from it): a
// click on an item waits until the menu has been up at least this long.
constexpr std::chrono::milliseconds kMenuSettleTime { 300 };

class RunningProgram
{
public:
    // `jack` may be null: the program then finds no JACK server. `launcher`:
    // a command that runs the program (e.g. "pw-jack").
    RunningProgram (const PrivateDisplay& display, const PrivateJackServer* jack,
                    const std::string& home, const Environment& extraEnv = {},
                    const std::vector<std::string>& launcher = {});
    ~RunningProgram();

    Process& process() { return *program; }

    // The processor time the program has used so far, user and system, in
    // seconds (-1 when it cannot be read): what a start cost the program
    // itself, however busy the machine is.
    double cpuSeconds() const;
    std::string standardOutput() const;
    std::string standardError() const;

    // Waits until the program's JACK input port is up.
    bool waitForPorts (std::chrono::milliseconds timeout = std::chrono::seconds (20));

    // The program's visible top-level windows, largest first.
    std::vector<WindowGeometry> windows() const;

    // The program's windows, one per line with title, place and size, for a
    // failure message.
    std::string describeWindows() const;
    std::optional<WindowGeometry> waitForWindows (size_t count,
                                                  std::chrono::milliseconds timeout = std::chrono::seconds (20)) const;

    // The program's visible window with this exact title, if there is one.
    std::optional<WindowGeometry> window (const std::string& title) const;
    std::optional<WindowGeometry> waitForWindow (const std::string& title,
                                                 std::chrono::milliseconds timeout = std::chrono::seconds (10)) const;
    void moveWindow (const WindowGeometry& window, int x, int y) const;

    // Waits until a popup menu of the program is up and has been for
    // kMenuSettleTime, so that it takes a click.
    std::optional<WindowGeometry> waitForMenu (std::chrono::milliseconds timeout = std::chrono::seconds (10)) const;

    // Picks a menu item as a user does, at screen places: clicks `openAt`
    // (unless a menu is up already), waits for the menu, clicks `itemAt` and
    // waits until `tookEffect` holds. A click the menu did not take, or a
    // pick without its effect, is done again, a few times; whether the
    // effect holds in the end.
    bool pickFromMenu (juce::Point<int> openAt, juce::Point<int> itemAt, const std::function<bool()>& tookEffect,
                       std::chrono::milliseconds effectTimeout = std::chrono::seconds (20));

    // Makes `target` the active window, as a user does with a click on its
    // title bar, and waits until it shows as active; true when it is, or
    // when it has no title bar of the framework's. A window that is not the
    // active one has its title-bar buttons disabled (drawn dimmed), and a
    // dialog's disabled close button swallows Escape: the program's windows
    // take the activity from each other, e.g. a tool window rebuilt while
    // the audio settings dialog is up.
    bool activate (const WindowGeometry& target) const;

    // Gives `target` the keyboard focus and presses Escape there: the key
    // reaches the menu or dialog that is modal on top.
    void pressEscape (const WindowGeometry& target) const;

    // Waits until the window is closed or hidden.
    bool waitUntilGone (const WindowGeometry& target, std::chrono::milliseconds timeout = std::chrono::seconds (10)) const;

    // Closes the program's menus and dialogs (every window but the main
    // window and the tool windows) with Escape, as a user would before
    // quitting, a dialog once it is the active window; whether none is left.
    // A modal dialog may lie over the main window's close button, and while
    // one is up that button does nothing.
    bool dismissMenusAndDialogs() const;

    void click (int x, int y) const;
    void key (const std::string& keyName) const;

    // Gives `target` the keyboard focus and replaces the text of the box
    // being edited there as a user does: all of it selected, `text` typed,
    // then Return.
    void typeIntoTextBox (const WindowGeometry& target, const std::string& text) const;
    void drag (int fromX, int fromY, int toX, int toY) const;

    // Clicks the close button in a window's own title bar.
    void clickCloseButton (const WindowGeometry& window) const;

    // Presses the close button in the main window's own title bar, once the
    // window is the active one, and waits for the program to end; its exit
    // status, or nothing when it did not end. While the program runs on with
    // its main window up, the button is pressed again now and then (a click
    // that came before the program could take it is lost); each time is said
    // on standard output.
    std::optional<int> pressCloseButton (std::chrono::milliseconds timeout = std::chrono::seconds (20));

    const Environment& environment() const { return env; }

private:
    // Whether the close button at the right end of the window's title bar is
    // drawn in full colour (true), dimmed (false), or not at all.
    std::optional<bool> closeButtonEnabled (const WindowGeometry& target) const;

    Environment env;
    std::string outputFile, errorFile;
    std::optional<Process> program;
};

// Records `seconds` of the program's two outputs while `input` (a WAV file)
// plays into its first input; the recording, two channels at the server's rate.
juce::AudioBuffer<float> playThroughProgram (const PrivateJackServer& jack, const juce::File& input,
                                             double seconds, const std::string& workFolder);

// Records what PipeWire's sink plays (its monitor, two channels at 48 kHz)
// while `during` runs, and `after` more; the recording.
juce::AudioBuffer<float> recordSink (const PrivatePipeWire& pipewire, const std::string& workFolder,
                                     const std::function<void()>& during, std::chrono::milliseconds after);

// Starts playing `input` (a WAV file) into PipeWire's source, as a
// microphone feeds it: the session manager links no player to a source, so
// the player's outputs are linked to the source's inputs in their order (a
// mono file to the first). It plays while the returned process lives; a
// player that could not be linked is reported to the running test.
std::unique_ptr<Process> playIntoSource (const PrivatePipeWire& pipewire, const juce::File& input,
                                         const std::string& workFolder);

// All channels of a WAV file (empty when it cannot be read).
juce::AudioBuffer<float> readWav (const juce::File& file);

// Writes a stereo 440 Hz sine of `level` and `seconds` at `rate` to
// `folder`/tone.wav; the file (a failure is reported to the running test).
juce::File writeTone (const std::string& folder, double seconds, double rate, float level);

// Starts playing `input` (a WAV file) into the program's inputs; it plays
// while the returned process lives.
std::unique_ptr<Process> startPlaying (const PrivateJackServer& jack, const juce::File& input,
                                       const std::string& workFolder);

// A reference voice of the test data folder.
juce::File testVoice (const char* name);

} // namespace vtest
