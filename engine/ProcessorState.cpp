#include "engine/PluginProcessor.h"
#include "engine/ValueTreeVersionController.h"
#include "shared/lumo/XmlFromBinary.h"

// Saving and loading go through the parameter tree's copyState/replaceState,
// which take its state lock; processMutex is not taken and the engine is not
// rebuilt, because the audio thread reads neither tree. Loaded settings reach
// the engine at its next rebuild, loaded parameters through the editor's
// controls that follow the parameter tree.

void OrbelantAudioProcessor::getStateInformation (juce::MemoryBlock& block)
{
    const auto state = storager->save (lumo::storager_rule::AudioProcessorValueTreeStateRule (processorParameters),
                                       ValueTreeStateRule (invisibleParameters),
                                       WaveShaperRule());

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, block);
}

void OrbelantAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    loadStateInformation (data, sizeInBytes);
}

bool OrbelantAudioProcessor::loadStateInformation (const void* data, int sizeInBytes)
{
    // A blob we cannot read (too short, wrong magic, bad length, no XML, or one
    // the framework's reader would mishandle) changes nothing.
    const auto xml = lumo::getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return false;

    auto state = juce::ValueTree::fromXml (*xml);

    if (state.isValid() && storager->getStoredVersion (state) == 0x200)
        ValueTreeVersionController::update0x201 (state);

    // A state of another program (another root name) is ignored as a whole.
    return storager->load (state,
                           lumo::storager_rule::AudioProcessorValueTreeStateRule (processorParameters),
                           ValueTreeStateRule (invisibleParameters),
                           WaveShaperRule());
}
