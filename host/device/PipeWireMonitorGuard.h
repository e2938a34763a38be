#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

// Keeps the program from hearing its own output on a desktop whose ALSA
// default is PipeWire's ALSA plugin. There the program's capture is a
// PipeWire stream that the session manager links to the default source; when
// there is no source (a headset unplugged, a desktop without a microphone)
// WirePlumber takes a sink as the default source and links the capture to
// that sink's monitor, the sink the program plays on: the output comes back
// in, and with any gain above 0 dB it circles and grows. Neither the plugin's
// stream properties nor WirePlumber 0.4 offer a way to keep one stream off
// monitors, so the guard watches PipeWire's graph and tells while a capture
// stream of this process takes a monitor port of a node that a playback
// stream of this process feeds; the holder then gives the processor silence
// instead, as when the input is muted. A capture of a real source, or of the
// monitor of another sink, is left as it is.
//
// libpipewire is loaded at run time, so that the program still starts on a
// machine without it; without it, or without a server, the guard tells nothing.
//
// Threads. watch() and the destructor run on the message thread. PipeWire's
// events arrive on the guard's own PipeWire thread, which alone keeps the
// graph and writes `ownOutputCaptured`; capturesOwnOutput() may be read from
// any thread (the audio thread reads it once per block, relaxed: a block
// more or less of the monitor's sound is of no matter).
class PipeWireMonitorGuard
{
public:
    // What the guard keeps of PipeWire's graph, from the registry's globals,
    // by global id.
    struct Graph
    {
        struct Node
        {
            std::uint32_t client = 0;
            std::string mediaClass;
        };
        struct Port
        {
            std::uint32_t node = 0;
            bool monitor = false;
        };
        struct Link
        {
            std::uint32_t outputNode = 0, outputPort = 0, inputNode = 0;
        };

        std::map<std::uint32_t, long> clientPids; // the process id of each client
        std::map<std::uint32_t, Node> nodes;
        std::map<std::uint32_t, Port> ports;
        std::map<std::uint32_t, Link> links;

        // Whether a capture stream ("Stream/Input/Audio") of process `pid`
        // is linked from a monitor port of a node that a playback stream
        // ("Stream/Output/Audio") of the same process is linked into.
        bool capturesOwnOutput (long pid) const;
    };

    PipeWireMonitorGuard();
    ~PipeWireMonitorGuard();

    // Message thread: watches the graph while `shouldWatch` (the device is
    // one of ALSA's, the only kind that can be PipeWire's ALSA plugin), and
    // lets go of it otherwise. A connection the server has closed is made
    // again by the next call that asks to watch.
    void watch (bool shouldWatch);

    // True while this process's capture takes its own output.
    bool capturesOwnOutput() const noexcept { return ownOutputCaptured.load (std::memory_order_relaxed); }

private:
    class Connection;
    std::unique_ptr<Connection> connection;
    std::atomic<bool> ownOutputCaptured { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PipeWireMonitorGuard)
};
