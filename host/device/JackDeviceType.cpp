#include "host/device/JackDeviceType.h"

#include "host/device/JackDevice.h"
#include "host/device/JackLibrary.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace
{
// Ranks of an input device, best first (see the header).
enum SourceRank
{
    captureSource = 0,
    otherSource = 1,
    notASource = 2
};

// The audio output ports of one client, by their names after the client's
// name, and those of them that are physical.
struct ClientOutputs
{
    juce::StringArray audio, physical;
};

using Graph = std::map<juce::String, ClientOutputs>;

SourceRank rankOf (const Graph& graph, const juce::String& client, bool isDefaultOutput)
{
    const auto found = graph.find (client);
    if (found == graph.end())
        return notASource; // MIDI only

    bool anySource = false;
    for (const auto& port : found->second.audio)
    {
        if (JackDeviceType::isMonitorPort (port))
            continue;
        if (found->second.physical.contains (port))
            return captureSource;
        anySource = true;
    }

    // The output's own client without physical capture ports can only give
    // back what the program plays, whatever its ports are called.
    return anySource && ! isDefaultOutput ? otherSource : notASource;
}
} // namespace

//==============================================================================
JackDeviceType::JackDeviceType()
    : AudioIODeviceType ("JACK")
{
}

JackDeviceType::~JackDeviceType() = default;

bool JackDeviceType::isMonitorPort (const juce::String& portName)
{
    return portName.startsWith ("monitor_");
}

void JackDeviceType::scanForDevices()
{
    inputNames.clear();
    sources.clear();
    outputNames.clear();

    const auto* library = JackLibrary::get();
    if (library == nullptr)
        return;

    // The devices are the clients with ports of any type; the ranking looks
    // at their audio outputs. The device's own client serves when there is
    // one: under PipeWire's layer its port registration is what tells a kept
    // client that lost its server (see JackLibrary).
    const juce::String ownName (JUCE_JACK_CLIENT_NAME);
    Graph graph;
    const bool found = library->withClient (JUCE_JACK_CLIENT_NAME, [&] (jack_client_t* client) {
        library->forEachPort (client, nullptr, JackPortIsOutput, [&] (const juce::String& owner, const juce::String&) {
            if (owner != ownName)
                sources.addIfNotAlreadyThere (owner);
        });
        library->forEachPort (client, nullptr, JackPortIsInput, [&] (const juce::String& owner, const juce::String&) {
            if (owner != ownName)
                outputNames.addIfNotAlreadyThere (owner);
        });
        library->forEachPort (client, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput,
                              [&graph] (const juce::String& owner, const juce::String& port) { graph[owner].audio.add (port); });
        library->forEachPort (client, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput | JackPortIsPhysical,
                              [&graph] (const juce::String& owner, const juce::String& port) { graph[owner].physical.add (port); });
    });
    if (! found)
        return;

    const auto defaultOutput = outputNames[getDefaultDeviceIndex (false)];
    std::vector<std::pair<SourceRank, int>> ranked;
    for (int i = 0; i < sources.size(); ++i)
        ranked.emplace_back (rankOf (graph, sources[i], sources[i] == defaultOutput), i);
    std::stable_sort (ranked.begin(), ranked.end(),
                      [] (const auto& a, const auto& b) { return a.first < b.first; });

    // With no source at all, the list stays empty rather than offering a
    // monitor: the device manager takes the first listed input as its
    // default, and a monitor there would feed the program its own output.
    // The program then opens with outputs only; a saved setup naming a
    // monitor still opens, since createDevice knows every client.
    for (const auto& entry : ranked)
        if (entry.first != notASource || ranked.front().first != notASource)
            inputNames.add (sources[entry.second]);
}

juce::StringArray JackDeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? inputNames : outputNames;
}

int JackDeviceType::getDefaultDeviceIndex (bool) const
{
    return 0;
}

int JackDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (auto* jack = dynamic_cast<JackDevice*> (device))
        return asInput ? inputNames.indexOf (jack->inputName) : outputNames.indexOf (jack->outputName);
    return -1;
}

juce::AudioIODevice* JackDeviceType::createDevice (const juce::String& outputDeviceName,
                                                   const juce::String& inputDeviceName)
{
    const auto* library = JackLibrary::get();
    if (library == nullptr || (! sources.contains (inputDeviceName) && ! outputNames.contains (outputDeviceName)))
        return nullptr;

    // A device that outlives its type tells no one of its changes.
    auto tellListeners = [type = juce::WeakReference<JackDeviceType> (this)] {
        if (auto* alive = type.get())
            alive->callDeviceChangeListeners();
    };
    // The device manager takes ownership of what this returns.
    return std::make_unique<JackDevice> (*library, outputDeviceName, inputDeviceName, std::move (tellListeners))
        .release();
}
