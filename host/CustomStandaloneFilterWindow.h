#pragma once

#include "host/notification/Notification.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class CustomStandalonePluginHolder;

// The program's only top-level window. It owns the plugin holder and the
// notification strip, shows a MainContentComponent (which follows the
// editor's size) and carries the "Options" button in its title bar: audio
// settings, saving and loading the processor state, and the reset to the
// default state. Its close button stores the state in the settings file and
// quits; its destructor stores the window position.
class CustomStandaloneFilterWindow : public juce::DocumentWindow,
                                     public juce::Button::Listener
{
public:
    CustomStandaloneFilterWindow();
    ~CustomStandaloneFilterWindow() override;

    void resized() override;
    void closeButtonPressed() override;
    void buttonClicked (juce::Button*) override;
    virtual CustomStandalonePluginHolder* getPluginHolder();

    // Carries out an Options menu item; a null window (deleted meanwhile),
    // a dismissed menu (0) or an unknown id does nothing.
    static void menuCallback (int result, CustomStandaloneFilterWindow* window);

    // Places the window at the position the holder has stored, at its
    // current size. It is centred when the holder has none or when the stored
    // place lies off every display, e.g. on a monitor removed since.
    void restorePosition();

    // Stores what the program keeps for its next start at shut-down: the
    // window position, and through the holder the device setup and the mute
    // switch. The application calls this before it writes the settings file
    // and deletes the window; the destructor stores the same values again.
    void storeSettingsForNextStart();

    // The state-file commands: a chooser step that asks for the file (and
    // remembers it as the last one), then the plain step on that file. The
    // plain steps show the warning box themselves and return false on failure.
    // Only a regular file (or a link to one) is read or written: a save never
    // replaces a FIFO or a device node, and a load fails for anything else,
    // for a file larger than kMaxStateFileBytes, and for a file that holds no
    // state of this program (an empty one included).
    void askUserToSaveState();
    void askUserToLoadState();
    bool saveStateTo (const juce::File& file);
    bool loadStateFrom (const juce::File& file);

    // Largest state file read. A real state is under a kilobyte; the bound
    // keeps a huge file (or one that never ends) out of memory, and keeps the
    // time its XML takes to parse to milliseconds.
    static constexpr juce::int64 kMaxStateFileBytes = 64 * 1024;

    // Replaces the processor and its editor by new ones with the default
    // state and forgets the stored "filterState". Devices, the mute switch,
    // the overload warning, the notification queue and the window position
    // stay as they are.
    void restoreDefaultState();

    // Set by the application's createWindow right after construction.
    std::unique_ptr<CustomStandalonePluginHolder> holder;
    juce::TextButton optionsMenuButton { "Options" };
    // Shown as the topmost child of the current content component; it outlives
    // every content component and the holder (the destructor deletes the holder first).
    Notification notification;

private:
    // Takes the content (and the editor with it) down while the processor
    // still exists, after the processor has left the player: the editor, its
    // slider panel and its tool windows exchange values with the running
    // engine (ratios, meters, the analyzer ring), and detached first they are
    // taken apart against an idle processor, with no block in flight.
    void removeEditor();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomStandaloneFilterWindow)
};
