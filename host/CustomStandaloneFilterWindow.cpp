#include "host/CustomStandaloneFilterWindow.h"

#include "engine/PluginProcessor.h"
#include "host/CustomStandalonePluginHolder.h"
#include "host/FileContents.h"
#include "host/MainContentComponent.h"

namespace
{
enum MenuItem
{
    kAudioSettingsItem = 1,
    kSaveStateItem = 2,
    kLoadStateItem = 3,
    kResetItem = 4
};

// A window placed where no display is (a monitor unplugged since the position
// was stored) could never be reached again.
bool liesOnSomeDisplay (juce::Rectangle<int> bounds)
{
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        if (display.totalArea.intersects (bounds))
            return true;

    return false;
}

void showWarning (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
}
} // namespace

CustomStandaloneFilterWindow::CustomStandaloneFilterWindow()
    : DocumentWindow ({},
                      juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton,
                      true)
{
    // The buttons go to the right so that the Options button has the left of
    // the title bar.
    setTitleBarButtonsRequired (DocumentWindow::minimiseButton | DocumentWindow::closeButton, false);

    // A child of the window itself, not of the content: it lies in the title bar.
    Component::addAndMakeVisible (optionsMenuButton);
    optionsMenuButton.addListener (this);
    optionsMenuButton.setTriggeredOnMouseDown (true);
}

CustomStandaloneFilterWindow::~CustomStandaloneFilterWindow()
{
    optionsMenuButton.removeListener (this);

    if (holder != nullptr)
        holder->storeWindowPosition (getPosition());

    // The editor goes before the holder deletes the processor.
    removeEditor();
    holder = nullptr;
}

void CustomStandaloneFilterWindow::removeEditor()
{
    if (holder != nullptr)
        holder->player.setProcessor (nullptr);

    clearContentComponent();
}

CustomStandalonePluginHolder* CustomStandaloneFilterWindow::getPluginHolder()
{
    return holder.get();
}

void CustomStandaloneFilterWindow::resized()
{
    DocumentWindow::resized();
    optionsMenuButton.setBounds (8, 6, 60, getTitleBarHeight() - 8);
}

void CustomStandaloneFilterWindow::closeButtonPressed()
{
    if (holder != nullptr)
        holder->storeProcessorState();

    juce::JUCEApplicationBase::quit();
}

void CustomStandaloneFilterWindow::buttonClicked (juce::Button*)
{
    juce::PopupMenu menu;
    menu.addItem (kAudioSettingsItem, juce::translate ("Audio Settings..."));
    menu.addSeparator();
    menu.addItem (kSaveStateItem, juce::translate ("Save current state..."));
    menu.addItem (kLoadStateItem, juce::translate ("Load a saved state..."));
    menu.addSeparator();
    menu.addItem (kResetItem, juce::translate ("Reset to default state"));

    menu.showMenuAsync (juce::PopupMenu::Options(), juce::ModalCallbackFunction::forComponent (menuCallback, this));
}

void CustomStandaloneFilterWindow::menuCallback (int result, CustomStandaloneFilterWindow* window)
{
    if (window == nullptr)
        return;

    switch (result)
    {
        case kAudioSettingsItem: window->holder->showAudioSettingsDialog(); break;
        case kSaveStateItem:     window->askUserToSaveState(); break;
        case kLoadStateItem:     window->askUserToLoadState(); break;
        case kResetItem:         window->restoreDefaultState(); break;
        default:                 break;
    }
}

void CustomStandaloneFilterWindow::restorePosition()
{
    const auto position = holder != nullptr ? holder->getStoredWindowPosition() : std::nullopt;
    const auto stored = getBounds().withPosition (position.value_or (juce::Point<int>()));

    if (! position || ! liesOnSomeDisplay (stored))
        centreWithSize (getWidth(), getHeight());
    else if (auto* boundsConstrainer = getConstrainer())
        boundsConstrainer->setBoundsForComponent (this, stored, false, false, false, false);
    else
        setBounds (stored);
}

void CustomStandaloneFilterWindow::storeSettingsForNextStart()
{
    if (holder == nullptr)
        return;

    holder->storeWindowPosition (getPosition());
    holder->storeDeviceSetup();
}

void CustomStandaloneFilterWindow::askUserToSaveState()
{
    juce::FileChooser chooser (juce::translate ("Save current state"), holder->getLastFile(), {}, true, false, nullptr);

    if (! chooser.browseForFileToSave (true))
        return;

    holder->setLastFile (chooser);
    saveStateTo (chooser.getResult());
}

void CustomStandaloneFilterWindow::askUserToLoadState()
{
    juce::FileChooser chooser (juce::translate ("Load a saved state"), holder->getLastFile(), {}, true, false, nullptr);

    if (! chooser.browseForFileToOpen())
        return;

    holder->setLastFile (chooser);
    loadStateFrom (chooser.getResult());
}

bool CustomStandaloneFilterWindow::saveStateTo (const juce::File& file)
{
    juce::MemoryBlock data;
    holder->processor->getStateInformation (data);

    if (replaceFileContents (file, data))
        return true;

    showWarning (juce::translate ("Error whilst saving"), juce::translate ("Couldn't write to the specified file!"));
    return false;
}

bool CustomStandaloneFilterWindow::loadStateFrom (const juce::File& file)
{
    auto* processor = dynamic_cast<OrbelantAudioProcessor*> (holder->processor.get());
    const auto contents = readFileContents (file, kMaxStateFileBytes);

    // A file that holds no state is as much a failed load as one that could
    // not be read: either way nothing was loaded, and the user must not take
    // it for a success.
    if (processor == nullptr || contents.found != FileRead::Found::bytes
        || ! processor->loadStateInformation (contents.bytes.getData(), static_cast<int> (contents.bytes.getSize())))
    {
        showWarning (juce::translate ("Error whilst loading"), juce::translate ("Couldn't read from the specified file!"));
        return false;
    }

    // Loading leaves the engine as it was; the user picked this state, so it
    // runs the loaded settings now, as the Config window shows them.
    processor->reassignParameter();

    return true;
}

void CustomStandaloneFilterWindow::restoreDefaultState()
{
    // deletePlugin detaches the processor once more; on the emptied player
    // that does nothing.
    removeEditor();
    holder->deletePlugin();

    holder->forgetProcessorState();
    holder->createPlugin();
    setContentOwned (std::make_unique<MainContentComponent> (*this, notification).release(), true);
    holder->startPlaying();
}
