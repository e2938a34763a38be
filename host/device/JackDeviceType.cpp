#include "host/device/JackDeviceType.h"

#include <jack/jack.h>

#include <dlfcn.h>

#include <algorithm>
#include <map>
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

// libjack, loaded at run time as JUCE loads it, so that the program still
// starts on a machine without JACK. Under `pw-jack` the same name resolves to
// PipeWire's library, the one JUCE's device uses.
class JackLibrary
{
public:
    static const JackLibrary& get()
    {
        static const JackLibrary library;
        return library;
    }

    // The audio output ports of the running server's clients; empty when
    // there is no library or no server.
    Graph readGraph() const
    {
        Graph graph;
        if (clientOpen == nullptr || clientClose == nullptr || getPorts == nullptr || freePorts == nullptr)
            return graph;

        jack_status_t status {};
        auto* client = clientOpen (JUCE_JACK_CLIENT_NAME "-scan", JackNoStartServer, &status);
        if (client == nullptr)
            return graph;

        forEachPort (client, JackPortIsOutput, [&graph] (const juce::String& owner, const juce::String& port) {
            graph[owner].audio.add (port);
        });
        forEachPort (client, JackPortIsOutput | JackPortIsPhysical, [&graph] (const juce::String& owner, const juce::String& port) {
            graph[owner].physical.add (port);
        });

        clientClose (client);
        return graph;
    }

private:
    using ClientOpen = jack_client_t* (*) (const char*, jack_options_t, jack_status_t*, ...);
    using ClientClose = int (*) (jack_client_t*);
    using GetPorts = const char** (*) (jack_client_t*, const char*, const char*, unsigned long);
    using FreePorts = void (*) (void*);

    JackLibrary()
    {
        void* handle = dlopen ("libjack.so.0", RTLD_LAZY);
        if (handle == nullptr)
            handle = dlopen ("libjack.so", RTLD_LAZY);
        if (handle == nullptr)
            return;

        // Kept loaded for the life of the program, as JUCE keeps its handle.
        clientOpen = reinterpret_cast<ClientOpen> (dlsym (handle, "jack_client_open"));
        clientClose = reinterpret_cast<ClientClose> (dlsym (handle, "jack_client_close"));
        getPorts = reinterpret_cast<GetPorts> (dlsym (handle, "jack_get_ports"));
        freePorts = reinterpret_cast<FreePorts> (dlsym (handle, "jack_free"));
    }

    template <typename Fn>
    void forEachPort (jack_client_t* client, unsigned long flags, Fn&& fn) const
    {
        const char** ports = getPorts (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags);
        if (ports == nullptr)
            return;

        for (auto** p = ports; *p != nullptr; ++p)
        {
            const juce::String name { juce::CharPointer_UTF8 (*p) };
            // Split as JUCE's device splits, so that the client names match.
            fn (name.upToFirstOccurrenceOf (":", false, false), name.fromFirstOccurrenceOf (":", false, false));
        }
        freePorts (ports);
    }

    ClientOpen clientOpen = nullptr;
    ClientClose clientClose = nullptr;
    GetPorts getPorts = nullptr;
    FreePorts freePorts = nullptr;
};

// JUCE objects that a JACK client still calls back into after their owners
// have let go of them (see JackDevice::~JackDevice). They stay until the
// process ends, and the clients with it: freed, the next callback would run
// on freed memory. The store itself is never destroyed, so no destructor at
// exit frees them under a client that still runs; and being reachable, they
// are no leak to the leak checker. Message thread only: devices and device
// types are destroyed there.
struct KeptForTheRun
{
    std::vector<std::unique_ptr<juce::AudioIODevice>> devices;
    std::vector<std::unique_ptr<juce::AudioIODeviceType>> types;
};

KeptForTheRun& keptForTheRun()
{
    static auto* const kept = new KeptForTheRun();
    return *kept;
}

SourceRank rankOf (const Graph& graph, const juce::String& client, bool isDefaultOutput)
{
    const auto found = graph.find (client);
    if (found == graph.end())
        return notASource; // gone since JUCE's scan, or MIDI only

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

//==============================================================================
// One JACK device of JUCE's, with its input channels reordered: the
// non-monitor ports first, then the monitors, each in JUCE's order. JUCE's
// device connects the first channels by default, so this keeps its inputs off
// monitor ports unless the user picks those channels.
//
// A JACK server may change its buffer size (jack_bufsize; PipeWire's JACK
// layer whenever the graph's quantum or rate changes) under its running
// clients. JUCE's device registers no callback for that and hands each block
// on at whatever size and rate the server runs, so the processor would keep
// the set-up it was prepared with: a smaller block than its chunk is left
// unprocessed, a rate change shifts the pitch wrongly, and a larger block
// overruns buffers sized for the old one. So while it plays, this device
// looks at the server's size and rate every kServerPollMs and, when either
// differs from what it started with, starts JUCE's device again: the
// callback is told of the new size and rate before it gets another block.
// (Until then the callback must cope with blocks of another size; the
// program's holder cuts larger ones to the prepared size.) While it announces
// a start, the device reports the size and rate it read once, so everyone
// the callback asks prepares for the same values even if the server changes
// meanwhile; the next look then finds the change.
//
// Threads. JUCE's device calls this object's callback operations: the audio
// operation on JACK's thread, the others on the message thread while it holds
// no callback (it calls audioDeviceAboutToStart before installing the
// callback under its lock, and stops it before restarting on a change of
// connections). So `target`, `positions` and `inOrder` are written on the
// message thread only while the JACK thread cannot reach them, and JUCE's
// callback lock orders those writes before the next audio call. JUCE's
// device holds this object as its callback only while `target` is set.
//
// Teardown. JUCE's device closes its JACK client in its destructor; closing
// the client ends every callback the client makes with the device as its
// argument (process cycles, connection changes, shutdown), in-flight ones
// included, before the device's memory goes. But when JACK reports a
// shutdown, JUCE's device only forgets its client: it neither deactivates nor
// closes it. PipeWire's JACK layer reports one while the client goes on
// running: any error the server sends about the connection counts as a
// shutdown there, and one comes whenever another client's port vanishes
// before the layer could look it up, as when a second copy of this program
// starts and opens and closes its first devices. The client then keeps
// calling back, every cycle and at every connection change in the graph,
// with a pointer to the device. Freeing that device let the next callback
// run on freed memory (a crash at exit, when this device went). Such a
// device is therefore kept for the rest of the run (keptForTheRun), and its
// type with it, which its connection-change handling calls.
// `started` and `announcing` and the timer belong to the message thread
// alone; the audio operation touches none of them.
class JackDevice final : public juce::AudioIODevice,
                         private juce::AudioIODeviceCallback,
                         private juce::Timer
{
public:
    // `juceTypeStillCalled` is set when JUCE's device has to be kept, so that
    // the type that made it keeps JUCE's type as well.
    JackDevice (std::unique_ptr<juce::AudioIODevice> juceDevice, const juce::String& inputDeviceName,
                const juce::String& outputDeviceName, bool& juceTypeStillCalled)
        : AudioIODevice (juceDevice->getName(), juceDevice->getTypeName()),
          inputName (inputDeviceName),
          outputName (outputDeviceName),
          device (std::move (juceDevice)),
          hadClient (hasClient()),
          keepJuceType (juceTypeStillCalled)
    {
        const auto names = device->getInputChannelNames();
        for (const bool monitors : { false, true })
            for (int i = 0; i < names.size(); ++i)
                if (JackDeviceType::isMonitorPort (names[i]) == monitors)
                    order.add (i);

        // Sized once here: the audio thread only writes into it.
        reordered.resize (static_cast<size_t> (order.size()), nullptr);
    }

    ~JackDevice() override
    {
        close();

        // JUCE's device offers no rate once it has forgotten its client; a
        // device that never had one (no server) was never called back.
        if (hadClient && ! hasClient())
        {
            keptForTheRun().devices.push_back (std::move (device));
            keepJuceType = true;
        }
    }

    juce::StringArray getOutputChannelNames() override { return device->getOutputChannelNames(); }

    juce::StringArray getInputChannelNames() override
    {
        const auto names = device->getInputChannelNames();
        juce::StringArray result;
        for (const int i : order)
            result.add (names[i]);
        return result;
    }

    juce::Array<double> getAvailableSampleRates() override { return device->getAvailableSampleRates(); }
    juce::Array<int> getAvailableBufferSizes() override { return device->getAvailableBufferSizes(); }
    int getDefaultBufferSize() override { return device->getDefaultBufferSize(); }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override
    {
        juce::BigInteger juceInputs;
        for (int j = 0; j < order.size(); ++j)
            if (inputChannels[j])
                juceInputs.setBit (order[j]);

        return device->open (juceInputs, outputChannels, sampleRate, bufferSizeSamples);
    }

    void close() override
    {
        device->close();
        target = nullptr;
    }

    bool isOpen() override { return device->isOpen(); }

    void start (juce::AudioIODeviceCallback* callback) override
    {
        if (! device->isOpen() || (callback == target && device->isPlaying()))
            return;

        // JUCE's device keeps its callback (this object) across a change of
        // ours, so it is stopped first: `target` then changes while the JACK
        // thread cannot call.
        device->stop();
        target = callback;
        if (callback != nullptr)
        {
            device->start (this);
            startTimer (kServerPollMs);
        }
        else
        {
            stopTimer();
        }
    }

    void stop() override { start (nullptr); }

    bool isPlaying() override { return device->isPlaying(); }
    juce::String getLastError() override { return device->getLastError(); }
    int getCurrentBufferSizeSamples() override
    {
        return announcing ? started.bufferSize : device->getCurrentBufferSizeSamples();
    }

    double getCurrentSampleRate() override
    {
        return announcing ? started.sampleRate : device->getCurrentSampleRate();
    }
    int getCurrentBitDepth() override { return device->getCurrentBitDepth(); }
    juce::BigInteger getActiveOutputChannels() const override { return device->getActiveOutputChannels(); }

    juce::BigInteger getActiveInputChannels() const override
    {
        const auto juceActive = device->getActiveInputChannels();
        juce::BigInteger active;
        for (int j = 0; j < order.size(); ++j)
            if (juceActive[order[j]])
                active.setBit (j);
        return active;
    }

    int getOutputLatencyInSamples() override { return device->getOutputLatencyInSamples(); }
    int getInputLatencyInSamples() override { return device->getInputLatencyInSamples(); }
    int getXRunCount() const noexcept override { return device->getXRunCount(); }

    const juce::String inputName, outputName;

private:
    // Whatever rate the client reports: JUCE's device lists one exactly while it has a client.
    bool hasClient() { return ! device->getAvailableSampleRates().isEmpty(); }

    // A server's buffer size and rate.
    struct ServerFormat
    {
        int bufferSize = 0;
        double sampleRate = 0.0;

        bool operator== (const ServerFormat& other) const
        {
            return bufferSize == other.bufferSize && sampleRate == other.sampleRate;
        }
    };

    // How often a playing device looks for a change of the server's size or
    // rate: the blocks in between keep the set-up of the previous ones.
    static constexpr int kServerPollMs = 50;

    // JUCE's device hands the active inputs over in its own channel order;
    // the callback gets them in this device's order.
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                           float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override
    {
        // JUCE's device leaves out a channel whose port gives no buffer; the
        // positions would then point past what it handed over, so such a
        // block passes as it comes.
        if (! inOrder && numInputs == static_cast<int> (positions.size()))
        {
            for (size_t k = 0; k < positions.size(); ++k)
                reordered[k] = inputs[positions[k]];
            inputs = reordered.data();
        }

        target->audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override
    {
        // positions[k]: where JUCE's device puts the k-th active channel of
        // this device's order.
        std::vector<int> juceActive;
        const auto active = device->getActiveInputChannels();
        for (int i = 0; i <= active.getHighestBit(); ++i)
            if (active[i])
                juceActive.push_back (i);

        positions.clear();
        inOrder = true;
        for (const int i : order)
        {
            const auto at = std::find (juceActive.begin(), juceActive.end(), i);
            if (at == juceActive.end())
                continue;
            const int position = static_cast<int> (at - juceActive.begin());
            inOrder = inOrder && position == static_cast<int> (positions.size());
            positions.push_back (position);
        }

        started = { device->getCurrentBufferSizeSamples(), device->getCurrentSampleRate() };
        const juce::ScopedValueSetter<bool> announcingStart (announcing, true);
        target->audioDeviceAboutToStart (this);
    }

    void audioDeviceStopped() override { target->audioDeviceStopped(); }
    void audioDeviceError (const juce::String& message) override { target->audioDeviceError (message); }

    void timerCallback() override
    {
        if (! device->isPlaying())
        {
            stopTimer();
            return;
        }

        const ServerFormat now { device->getCurrentBufferSizeSamples(), device->getCurrentSampleRate() };
        // JUCE's device reports 0 for both once the server has gone; it
        // stops itself then, and there is nothing to prepare for.
        if (now.bufferSize <= 0 || now.sampleRate <= 0.0 || now == started)
            return;

        // As JUCE's device restarts on a change of connections: the callback
        // hears that the device stopped and then that it starts again.
        device->stop();
        device->start (this);
    }

    std::unique_ptr<juce::AudioIODevice> device;
    // The server's size and rate when the callback was last told of a start.
    ServerFormat started;
    // True while the callback is being told of a start.
    bool announcing = false;
    // order[j]: JUCE's channel index of this device's channel j.
    juce::Array<int> order;
    juce::AudioIODeviceCallback* target = nullptr;
    std::vector<int> positions;
    bool inOrder = true;
    std::vector<const float*> reordered;
    const bool hadClient;
    bool& keepJuceType;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackDevice)
};
} // namespace

//==============================================================================
JackDeviceType::JackDeviceType (std::unique_ptr<juce::AudioIODeviceType> juceJackType)
    : AudioIODeviceType (juceJackType->getTypeName()),
      juceType (std::move (juceJackType))
{
    // JUCE's devices tell their type when their connections change; the
    // device manager listens to this type.
    juceType->addListener (this);
}

JackDeviceType::~JackDeviceType()
{
    juceType->removeListener (this);

    // A device of JUCE's kept for the run still calls its type when its
    // connections change (see JackDevice).
    if (juceTypeStillCalled)
        keptForTheRun().types.push_back (std::move (juceType));
}

bool JackDeviceType::isMonitorPort (const juce::String& portName)
{
    return portName.startsWith ("monitor_");
}

void JackDeviceType::scanForDevices()
{
    juceType->scanForDevices();
    outputNames = juceType->getDeviceNames (false);
    const auto clients = juceType->getDeviceNames (true);

    // No clients: no server to ask (and no second "not running" message from JACK).
    const auto graph = clients.isEmpty() ? Graph {} : JackLibrary::get().readGraph();
    const auto defaultOutput = outputNames[juceType->getDefaultDeviceIndex (false)];

    std::vector<std::pair<SourceRank, int>> ranked;
    for (int i = 0; i < clients.size(); ++i)
        ranked.emplace_back (rankOf (graph, clients[i], clients[i] == defaultOutput), i);
    std::stable_sort (ranked.begin(), ranked.end(),
                      [] (const auto& a, const auto& b) { return a.first < b.first; });

    // With no source at all, the list stays empty rather than offering a
    // monitor: the device manager takes the first listed input as its
    // default, and a monitor there would feed the program its own output.
    // The program then opens with outputs only; a saved setup naming a
    // monitor still opens, since JUCE's type below knows every client.
    inputNames.clear();
    for (const auto& entry : ranked)
        if (entry.first != notASource || ranked.front().first != notASource)
            inputNames.add (clients[entry.second]);
}

juce::StringArray JackDeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? inputNames : outputNames;
}

int JackDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    return forInput ? 0 : juceType->getDefaultDeviceIndex (false);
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
    std::unique_ptr<juce::AudioIODevice> device (juceType->createDevice (outputDeviceName, inputDeviceName));
    if (device == nullptr)
        return nullptr;

    // The device manager takes ownership of what this returns.
    return std::make_unique<JackDevice> (std::move (device), inputDeviceName, outputDeviceName, juceTypeStillCalled)
        .release();
}

void JackDeviceType::audioDeviceListChanged()
{
    callDeviceChangeListeners();
}
