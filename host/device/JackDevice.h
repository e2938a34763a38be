#pragma once

#include "host/device/JackLibrary.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The program's JACK device: one JACK client, named JUCE_JACK_CLIENT_NAME
// (the server adds a number while a client of that name runs), with a port
// in_N for each channel of the input device and out_N for each channel of
// the output device (both are clients of the graph).
//
// Channels. The input device's ports in the graph's order, its non-monitor
// ports first and then its monitors (PipeWire names a sink's monitor ports
// "monitor_FL", ...): the first channels, which open by default, are then
// never monitors when the client has others. in_N takes channel N. Opening
// connects each channel asked for (the source's port to in_N, out_N to the
// destination's port). The active channels are those whose ports are
// connected at the moment, by the program or by anyone; the callback gets
// exactly those, and only while one is. A change of connections starts the
// callback again with the new active channels and is announced through
// `onChannelsChanged` (the type's device-list listeners: the device manager).
//
// Size and rate. A server may change its buffer size (jack_bufsize;
// PipeWire's JACK layer whenever the graph's quantum or rate changes) under
// its running clients and hands each block on at the new size at once. So
// while it is open, the device looks at the server's size and rate every
// kPollMs and, when either differs from what the callback was told at its
// start, starts the callback again. (Until then the callback must cope with
// blocks of another size; the program's holder cuts larger ones to the
// prepared size.) While it announces a start, the device reports the size
// and rate it read once, so that everyone the callback asks prepares for the
// same values even if the server changes meanwhile; the next look then finds
// the change.
//
// Shutdown. JACK reports a shutdown when its server goes (jackd killed or
// restarted): the client then no longer runs and must be closed, outside the
// report, to free its name. PipeWire's JACK layer also reports one while the
// client goes on running: any error the server sends about the connection
// counts as a shutdown there, and one comes whenever another client's port
// vanishes before the layer could look it up, as when a second copy of this
// program starts and closes its first devices. A report is therefore only a
// question. The device keeps its client while process cycles still come
// after the report and its ports still resolve; it closes the client when
// none has come within kShutdownVerdictMs, or at once when it is not open,
// since no cycles come then (PipeWire's layer reports only to active
// clients). A device without a client offers no rate (the settings dialog
// shows 0 Hz) and stays closed; picking JACK again makes a new device, whose
// client takes the freed name.
//
// Threads. The message thread runs everything except JACK's callbacks: the
// process callback (the audio thread) and the reports of shutdowns, xruns
// and connection changes (JACK's threads), which only count and set the
// atomics of the client's events (they live as long as the client, see
// JackLibrary); the message thread looks at them every kPollMs. The
// callback and the active channels, which the process callback reads, are
// written on the message thread under `callbackLock`; the process callback
// only tries that lock and plays silence in a cycle in which it is held. The
// ports, the channel names and the buffer tables' sizes never change after
// construction. Only the process callback has this object as its argument:
// deactivating the client, as releasing and closing it do, ends it, an
// in-flight one included. The destructor releases the client; a client
// found gone is closed.
class JackDevice final : public juce::AudioIODevice,
                         private juce::Timer,
                         private JackLibrary::ClientHolder
{
public:
    // Opens the client and registers its ports; without a server the device
    // has no client and offers nothing.
    JackDevice (const JackLibrary& library, const juce::String& outputDeviceName, const juce::String& inputDeviceName,
                std::function<void()> onChannelsChanged);
    ~JackDevice() override;

    juce::StringArray getOutputChannelNames() override { return outputChannelNames; }
    juce::StringArray getInputChannelNames() override { return inputChannelNames; }
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override { return getCurrentBufferSizeSamples(); }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return callback != nullptr; }

    juce::String getLastError() override { return lastError; }
    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return asBits (activeOutputs); }
    juce::BigInteger getActiveInputChannels() const override { return asBits (activeInputs); }
    int getOutputLatencyInSamples() override { return latencyOf (outputPorts); }
    int getInputLatencyInSamples() override { return latencyOf (inputPorts); }

    // The server's xrun reports since the device was last opened; any thread.
    int getXRunCount() const noexcept override
    {
        return events != nullptr ? events->xruns.load (std::memory_order_relaxed) : 0;
    }

    const juce::String inputName, outputName;

private:
    // How often the message thread looks at the reports and at the server's
    // size and rate while the device is open. A connection change, or a
    // size or rate change, takes effect at most this late.
    static constexpr int kPollMs = 50;

    // How long a client reported shut down may give no process cycle before
    // it counts as gone. A running server gives one every quantum (a few
    // milliseconds, at most about 170 ms at PipeWire's largest), and later
    // on a loaded machine; a dead one gives none.
    static constexpr juce::uint32 kShutdownVerdictMs = 2000;

    enum class Verdict
    {
        runs,      // no report waits, or the client runs after it
        gone,      // the client no longer runs
        undecided, // too early to tell
    };

    struct ServerFormat
    {
        int bufferSize = 0;
        double sampleRate = 0.0;

        bool operator== (const ServerFormat& other) const
        {
            return bufferSize == other.bufferSize && sampleRate == other.sampleRate;
        }
    };

    static int processCallback (jack_nframes_t frames, void* self);
    static void shutdownCallback (void* events);
    static void infoShutdownCallback (jack_status_t, const char*, void* events);
    static void portConnectCallback (jack_port_id_t, jack_port_id_t, int, void* events);
    static int xrunCallback (void* events);

    void process (jack_nframes_t frames);
    static void reportShutdown (JackLibrary::ClientEvents& events);

    // The ports of the client `owner` that JACK lists with `flags`, by their
    // names after the client's name.
    juce::StringArray portsOf (const juce::String& owner, unsigned long flags) const;
    bool registerPorts (const juce::StringArray& channels, const char* prefix, unsigned long flags,
                        std::vector<jack_port_t*>& ports);
    void connectChannels (const juce::BigInteger& channels, bool inputs);

    // Sets the active channels from the connections the server reports,
    // starting the callback again when they changed.
    void updateActivePorts();
    ServerFormat serverFormat() const;
    int latencyOf (const std::vector<jack_port_t*>& ports) const;
    static juce::BigInteger asBits (const std::vector<int>& channels);

    void timerCallback() override;
    Verdict judgeShutdownReport();
    // Whether the server still knows the client's first port by its name.
    bool portsResolve() const;
    void settleShutdownReport() override;
    jack_client_t* heldClient() const override { return client; }
    void closeClient();

    const JackLibrary& library;
    const std::function<void()> onChannelsChanged;

    jack_client_t* client = nullptr;
    juce::StringArray inputChannelNames, outputChannelNames;
    std::vector<jack_port_t*> inputPorts, outputPorts;
    // Open: the client is active (JACK calls it back).
    bool opened = false;
    juce::String lastError;

    // The server's size and rate when the callback was last told of a start,
    // and whether it is being told.
    ServerFormat started;
    bool announcing = false;

    // Read by the process callback under `callbackLock`.
    juce::SpinLock callbackLock;
    juce::AudioIODeviceCallback* callback = nullptr;
    std::vector<int> activeInputs, activeOutputs;
    // The active channels' buffers of one cycle; sized at construction for
    // every port, written by the process callback only.
    std::vector<const float*> inputBuffers;
    std::vector<float*> outputBuffers;

    // Counted by JACK's threads; there while the client is.
    std::unique_ptr<JackLibrary::ClientEvents> events;

    // The reports the message thread has found the client running after,
    // and when it first saw the one it waits on.
    std::uint64_t settledReports = 0;
    std::optional<juce::uint32> reportSeenAt;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackDevice)
};
