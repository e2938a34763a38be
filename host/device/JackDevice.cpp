/*
 * Runs one JACK client as a JUCE audio device. The constructor opens the client through
 * JackLibrary, takes the input and output clients' ports as channel names, registers a port of its
 * own for each and sets JACK's callbacks. open activates the client and connects the channels
 * asked for. From then a timer on the message thread polls the atomics that JACK's threads set in
 * the client's events: it restarts the callback when connections or the server's size or rate
 * change, and closes the client when a shutdown report proves real. The process callback hands the
 * active channels' buffers to the JUCE callback under a try-lock, and clears the output ports in
 * every cycle in which it does not call it.
 */
#include "host/device/JackDevice.h"

#include "host/device/JackDeviceType.h"

#include <utility>

JackDevice::JackDevice (const JackLibrary& jack, const juce::String& outputDeviceName,
                        const juce::String& inputDeviceName, std::function<void()> channelsChanged)
    : AudioIODevice (outputDeviceName.isEmpty() ? inputDeviceName : outputDeviceName, "JACK"),
      inputName (inputDeviceName),
      outputName (outputDeviceName),
      library (jack),
      onChannelsChanged (std::move (channelsChanged))
{
    // A client kept while its server died registers no port: it is closed,
    // and a new one tried once.
    for (int attempt = 0; attempt < 2 && client == nullptr; ++attempt)
    {
        // A null handle means no client could be had, so the loop ends and the device stays
        // without a client.
        auto taken = library.openClient (JUCE_JACK_CLIENT_NAME);
        if (taken.handle == nullptr)
            break;
        client = taken.handle;
        events = std::move (taken.events);

        // Two passes over the source's ports, non-monitors first and then monitors, each in the
        // graph's order: ports monitor_FL, capture_1 give channels capture_1, monitor_FL.
        const auto sources = portsOf (inputName, JackPortIsOutput);
        for (const bool monitors : { false, true })
            for (const auto& port : sources)
                if (JackDeviceType::isMonitorPort (port) == monitors)
                    inputChannelNames.add (port);
        outputChannelNames = portsOf (outputName, JackPortIsInput);

        // A port that did not register would hand the process callback no buffer.
        if (! registerPorts (inputChannelNames, "in_", JackPortIsInput, inputPorts)
            || ! registerPorts (outputChannelNames, "out_", JackPortIsOutput, outputPorts))
        {
            // Everything the failed attempt built is undone, so a second attempt, or the no-client
            // return below, starts from empty lists.
            library.closeClient ({ std::exchange (client, nullptr), std::move (events) });
            inputChannelNames.clear();
            outputChannelNames.clear();
            inputPorts.clear();
            outputPorts.clear();
        }
    }

    if (client == nullptr)
        return;

    // Sized once for every port; the active lists index into the port lists and are never longer,
    // so process fills these without allocating.
    inputBuffers.resize (inputPorts.size(), nullptr);
    outputBuffers.resize (outputPorts.size(), nullptr);

    // The callbacks stay set for the client's life, or until the next holder
    // of a kept client sets its own. JACK's library reports a shutdown
    // through the second, PipeWire's through the first.
    library.setProcessCallback (client, processCallback, this);
    // These four get the events rather than this object, so their reports only touch memory that
    // lives with the client.
    library.onShutdown (client, shutdownCallback, events.get());
    library.onInfoShutdown (client, infoShutdownCallback, events.get());
    library.setPortConnectCallback (client, portConnectCallback, events.get());
    library.setXRunCallback (client, xrunCallback, events.get());

    JackLibrary::watch (*this);
}

JackDevice::~JackDevice()
{
    JackLibrary::unwatch (*this);
    close();
    if (client == nullptr)
        return;

    // The library gets every registered port, inputs then outputs, along with the client and its
    // events.
    auto ports = inputPorts;
    ports.insert (ports.end(), outputPorts.begin(), outputPorts.end());
    library.releaseClient ({ client, std::move (events) }, JUCE_JACK_CLIENT_NAME, ports);
}

juce::StringArray JackDevice::portsOf (const juce::String& owner, unsigned long flags) const
{
    // Every type of port, as the type lists its clients.
    juce::StringArray names;
    // A null type lists ports of every type; only those whose owner matches exactly are kept.
    library.forEachPort (client, nullptr, flags, [&] (const juce::String& portOwner, const juce::String& port) {
        if (portOwner == owner)
            names.add (port);
    });
    return names;
}

bool JackDevice::registerPorts (const juce::StringArray& channels, const char* prefix, unsigned long flags,
                                std::vector<jack_port_t*>& ports)
{
    for (int i = 0; i < channels.size(); ++i)
    {
        // One-based names: channel 0 of the outputs registers as out_1.
        const auto portName = prefix + juce::String (i + 1);
        auto* port = library.portRegister (client, portName.toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, flags, 0);
        // Stops at the first failure; ports already registered stay in the vector, and the
        // constructor clears it after closing the client.
        if (port == nullptr)
            return false;
        ports.push_back (port);
    }
    return true;
}

juce::Array<double> JackDevice::getAvailableSampleRates()
{
    if (client == nullptr)
        return {};
    // JACK offers only the server's current rate, so the list holds one value; the buffer sizes
    // below likewise.
    return { static_cast<double> (library.getSampleRate (client)) };
}

juce::Array<int> JackDevice::getAvailableBufferSizes()
{
    if (client == nullptr)
        return {};
    return { static_cast<int> (library.getBufferSize (client)) };
}

JackDevice::ServerFormat JackDevice::serverFormat() const
{
    if (client == nullptr)
        return {};
    return { static_cast<int> (library.getBufferSize (client)), static_cast<double> (library.getSampleRate (client)) };
}

int JackDevice::getCurrentBufferSizeSamples()
{
    // `announcing` is true only inside start's call to audioDeviceAboutToStart.
    return announcing ? started.bufferSize : serverFormat().bufferSize;
}

double JackDevice::getCurrentSampleRate()
{
    return announcing ? started.sampleRate : serverFormat().sampleRate;
}

int JackDevice::latencyOf (const std::vector<jack_port_t*>& ports) const
{
    int latency = 0;
    if (client != nullptr)
        for (auto* port : ports)
            latency = std::max (latency, static_cast<int> (library.portGetTotalLatency (client, port)));
    return latency;
}

juce::BigInteger JackDevice::asBits (const std::vector<int>& channels)
{
    juce::BigInteger bits;
    // Active outputs {0, 2} give bits 0 and 2 set.
    for (const int channel : channels)
        bits.setBit (channel);
    return bits;
}

//==============================================================================
juce::String JackDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                               double, int)
{
    if (client == nullptr)
    {
        lastError = "No JACK client running";
        return lastError;
    }

    lastError.clear();
    close();
    // The xrun count starts again at each open, as getXRunCount promises.
    events->xruns.store (0, std::memory_order_relaxed);

    // A nonzero result is failure; `opened` then stays false, so close does not deactivate.
    if (library.activate (client) != 0)
    {
        lastError = "The JACK client could not be activated";
        return lastError;
    }
    opened = true;

    // A refused connection sets no error; updateActivePorts then finds which channels really are
    // connected.
    connectChannels (inputChannels, true);
    connectChannels (outputChannels, false);
    updateActivePorts();
    startTimer (kPollMs);
    return lastError;
}

void JackDevice::connectChannels (const juce::BigInteger& channels, bool inputs)
{
    const auto& names = inputs ? inputChannelNames : outputChannelNames;
    const auto& ports = inputs ? inputPorts : outputPorts;
    const auto& other = inputs ? inputName : outputName;

    for (int i = 0; i < names.size(); ++i)
    {
        // Only bits below the number of names are looked at; bits beyond are ignored.
        if (! channels[i])
            continue;

        // A connection the server refuses leaves the channel inactive.
        const auto theirs = other + ":" + names[i];
        // JACK connects an output port to an input port, so an input channel runs from the
        // source's port to ours, an output channel from ours to the destination's.
        const char* ours = library.portName (ports[static_cast<size_t> (i)]);
        if (inputs)
            library.connect (client, theirs.toRawUTF8(), ours);
        else
            library.connect (client, ours, theirs.toRawUTF8());
    }
}

void JackDevice::close()
{
    // The callback is told it stopped before the client is deactivated.
    stop();
    stopTimer();
    if (opened)
        library.deactivate (client);
    opened = false;
}

void JackDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    // The same callback again changes nothing; a different one first stops the current one.
    if (! opened || newCallback == callback)
        return;

    stop();
    if (newCallback == nullptr)
        return;

    // Read before the announcement, so every query inside audioDeviceAboutToStart and the timer's
    // later comparison use the same values.
    started = serverFormat();
    {
        const juce::ScopedValueSetter<bool> announcingStart (announcing, true);
        newCallback->audioDeviceAboutToStart (this);
    }

    // The callback is set only after audioDeviceAboutToStart returns, so process never calls one
    // that has not been prepared.
    const juce::SpinLock::ScopedLockType lock (callbackLock);
    callback = newCallback;
}

void JackDevice::stop()
{
    juce::AudioIODeviceCallback* previous = nullptr;
    {
        const juce::SpinLock::ScopedLockType lock (callbackLock);
        previous = std::exchange (callback, nullptr);
    }

    if (previous != nullptr)
        previous->audioDeviceStopped();
}

void JackDevice::updateActivePorts()
{
    const auto connected = [this] (const std::vector<jack_port_t*>& ports) {
        std::vector<int> channels;
        // A channel is active when its port has any connection at all, whoever made it.
        for (size_t i = 0; i < ports.size(); ++i)
            if (library.portConnected (ports[i]))
                channels.push_back (static_cast<int> (i));
        return channels;
    };
    auto inputs = connected (inputPorts);
    auto outputs = connected (outputPorts);
    if (inputs == activeInputs && outputs == activeOutputs)
        return;

    // The callback hears that the device stopped and then that it starts
    // again with the new channels.
    auto* running = callback;
    stop();
    {
        const juce::SpinLock::ScopedLockType lock (callbackLock);
        // Swapped under the lock so a cycle never sees one list updated and the other not.
        activeInputs.swap (inputs);
        activeOutputs.swap (outputs);
    }
    start (running);

    if (onChannelsChanged != nullptr)
        onChannelsChanged();
}

//==============================================================================
int JackDevice::processCallback (jack_nframes_t frames, void* self)
{
    static_cast<JackDevice*> (self)->process (frames);
    // Returning 0 tells JACK the cycle succeeded, so it keeps the client running.
    return 0;
}

void JackDevice::process (jack_nframes_t frames)
{
    // Counted in every cycle, silent ones too; judgeShutdownReport takes these cycles as a sign
    // that the client still runs.
    events->cycles.fetch_add (1, std::memory_order_relaxed);

    {
        // When the message thread holds the lock, this cycle plays silence rather than waiting.
        const juce::SpinLock::ScopedTryLockType lock (callbackLock);
        if (lock.isLocked() && callback != nullptr && ! (activeInputs.empty() && activeOutputs.empty()))
        {
            // A port that gives no buffer (a library in trouble) would hand
            // the callback a null channel: such a cycle plays silence.
            bool buffers = true;
            for (size_t k = 0; k < activeInputs.size(); ++k)
            {
                // Buffer k belongs to active channel k, so the callback gets only the active
                // channels, packed from 0.
                const auto port = inputPorts[static_cast<size_t> (activeInputs[k])];
                inputBuffers[k] = static_cast<const float*> (library.portGetBuffer (port, frames));
                buffers = buffers && inputBuffers[k] != nullptr;
            }
            for (size_t k = 0; k < activeOutputs.size(); ++k)
            {
                const auto port = outputPorts[static_cast<size_t> (activeOutputs[k])];
                outputBuffers[k] = static_cast<float*> (library.portGetBuffer (port, frames));
                buffers = buffers && outputBuffers[k] != nullptr;
            }

            if (buffers)
            {
                callback->audioDeviceIOCallbackWithContext (inputBuffers.data(), static_cast<int> (activeInputs.size()),
                                                            outputBuffers.data(), static_cast<int> (activeOutputs.size()),
                                                            static_cast<int> (frames), {});
                // Returning skips the clearing below, which would wipe what the callback wrote.
                return;
            }
        }
    }

    // A port's buffer would otherwise go on carrying what it held last.
    for (auto* port : outputPorts)
        if (auto* buffer = static_cast<float*> (library.portGetBuffer (port, frames)))
            juce::FloatVectorOperations::clear (buffer, static_cast<int> (frames));
}

void JackDevice::shutdownCallback (void* events)
{
    reportShutdown (*static_cast<JackLibrary::ClientEvents*> (events));
}

void JackDevice::infoShutdownCallback (jack_status_t, const char*, void* events)
{
    reportShutdown (*static_cast<JackLibrary::ClientEvents*> (events));
}

void JackDevice::reportShutdown (JackLibrary::ClientEvents& events)
{
    // The cycle count first: the message thread reads it after the report.
    events.cyclesAtReport.store (events.cycles.load (std::memory_order_relaxed), std::memory_order_relaxed);
    // The release pairs with the acquire load in judgeShutdownReport: a thread that sees the new
    // count also sees cyclesAtReport.
    events.reports.fetch_add (1, std::memory_order_release);
}

void JackDevice::portConnectCallback (jack_port_id_t, jack_port_id_t, int, void* events)
{
    // Only a flag; the timer rereads every connection when it finds it set.
    static_cast<JackLibrary::ClientEvents*> (events)->connectionsChanged.store (true, std::memory_order_relaxed);
}

int JackDevice::xrunCallback (void* events)
{
    static_cast<JackLibrary::ClientEvents*> (events)->xruns.fetch_add (1, std::memory_order_relaxed);
    return 0;
}

//==============================================================================
void JackDevice::timerCallback()
{
    // The shutdown check comes first, so no later step uses a client that is being closed.
    if (judgeShutdownReport() == Verdict::gone)
    {
        closeClient();
        return;
    }

    // Cleared before the connections are read, so a change during the update sets the flag again
    // for the next look.
    if (events->connectionsChanged.exchange (false, std::memory_order_relaxed))
        updateActivePorts();

    if (callback != nullptr)
    {
        const auto now = serverFormat();
        // Zeros, as serverFormat gives without a client, are never taken for a change.
        if (now.bufferSize > 0 && now.sampleRate > 0.0 && ! (now == started))
        {
            // As on a change of connections: the callback hears that the
            // device stopped and then that it starts again.
            auto* running = callback;
            stop();
            start (running);
        }
    }
}

JackDevice::Verdict JackDevice::judgeShutdownReport()
{
    if (client == nullptr)
        return Verdict::runs;
    const auto reported = events->reports.load (std::memory_order_acquire);
    // Equal counts mean every report has been settled; several reports that come before one look
    // are settled together.
    if (reported == settledReports)
        return Verdict::runs;

    const auto now = juce::Time::getMillisecondCounter();
    // The wait is timed from the first look at an unsettled report, not from the report itself.
    if (! reportSeenAt)
        reportSeenAt = now;

    // Two cycles: one may have been under way when the server went.
    const bool cyclesGoOn = events->cycles.load (std::memory_order_relaxed)
                            >= events->cyclesAtReport.load (std::memory_order_relaxed) + 2;
    if (opened && cyclesGoOn && portsResolve())
    {
        settledReports = reported;
        reportSeenAt.reset();
        return Verdict::runs;
    }

    // A closed client gets no cycles, so it is judged gone at once; an open one after
    // kShutdownVerdictMs without the proof above.
    if (! opened || now - *reportSeenAt >= kShutdownVerdictMs)
        return Verdict::gone;
    return Verdict::undecided;
}

bool JackDevice::portsResolve() const
{
    // Outputs are tried first, then inputs; only the first port of the first non-empty list is
    // looked up, and a client with no ports resolves.
    for (const auto* ports : { &outputPorts, &inputPorts })
        if (! ports->empty())
            return library.portByName (client, library.portName (ports->front())) != nullptr;
    return true;
}

void JackDevice::settleShutdownReport()
{
    // Blocks the calling thread, looking every 5 ms, until a verdict; an open client waits at most
    // about kShutdownVerdictMs.
    for (;;)
    {
        switch (judgeShutdownReport())
        {
            case Verdict::runs:
                return;
            case Verdict::gone:
                closeClient();
                return;
            case Verdict::undecided:
                juce::Thread::sleep (5);
                break;
        }
    }
}

void JackDevice::closeClient()
{
    stop();
    stopTimer();
    opened = false;
    // The client is null afterwards, so later reports are never judged and the device offers no
    // rate or size.
    library.closeClient ({ std::exchange (client, nullptr), std::move (events) });
}
