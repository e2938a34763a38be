#pragma once

#include <jack/jack.h>

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// libjack, loaded at run time as the framework loads it, so that the program
// still starts on a machine without JACK. Under `pw-jack` the same name
// resolves to PipeWire's library. Loading it also silences its error
// messages: libjack writes "Cannot connect to server socket", "jack server is
// not running or cannot be started" and more on standard error whenever a
// client finds no server, and the device types look for one at every start.
//
// Every client of the program opens through openClient(). JACK's own library
// (jackd2's) closes and frees every client of a server that has died as soon
// as the next client opens in the same process; a client that JACK has
// reported shut down is therefore settled first (its holder finds out
// whether it still runs, and closes it when it does not; see JackDevice), so
// that no holder ever touches a client freed under it.
//
// Closing a client while its server runs is left to JACK's own library.
// PipeWire's layer (pipewire-jack 0.3.65) frees the client's links to the
// nodes it signals on the caller's thread while its own thread goes on
// taking the server's messages, and the server sends every client, active or
// not, a new driver (freeing the old link) whenever a client of the graph
// comes, goes or changes: a close that meets one frees the link twice and
// the program aborts, as two copies quitting together did. Under that layer
// the client a holder is done with is therefore deactivated, stripped of its
// ports and kept, and the next openClient() of the same name takes it back,
// name and all; the end of the process closes its connection. The layer
// tells an inactive client nothing when its server dies; such a kept client
// registers no port any more, and its holder then closes it (nothing races
// with a dead server) and opens another.
//
// Threads: the entry points are set once, when the library is first asked
// for, and only read afterwards. Everything else belongs to the message
// thread.
class JackLibrary
{
public:
    // The library, or nullptr when there is no libjack with every entry point
    // below.
    static const JackLibrary* get();

    // A holder of an open client that JACK may report shut down.
    class ClientHolder
    {
    public:
        virtual ~ClientHolder() = default;

        // Finds out whether a client reported shut down still runs, waiting
        // for it if needed, and closes it when it does not.
        virtual void settleShutdownReport() = 0;

        // The client it holds; nullptr when it holds none.
        virtual jack_client_t* heldClient() const = 0;
    };

    // Holders register for as long as they hold a client.
    static void watch (ClientHolder& holder);
    static void unwatch (ClientHolder& holder);

    // What JACK's threads report about a client, counted for its holder. It
    // lives as long as the client, not as the holder: PipeWire's layer lets
    // go of its lock and then calls the callback it found set, so a report
    // may come after the holder has gone, and setting no callback instead
    // would have it call a null one.
    struct ClientEvents
    {
        std::atomic<std::uint64_t> cycles { 0 };
        std::atomic<std::uint64_t> reports { 0 };
        std::atomic<std::uint64_t> cyclesAtReport { 0 };
        std::atomic<bool> connectionsChanged { false };
        std::atomic<int> xruns { 0 };
    };

    // An open client (no handle when none opened) and its events.
    struct Client
    {
        jack_client_t* handle = nullptr;
        std::unique_ptr<ClientEvents> events;
    };

    // Opens a client without starting a server, after settling the clients
    // of every holder; no handle when no server answers. The server may give
    // the client another name when `name` is taken. Under PipeWire's layer
    // this is the client last released under `name`, when one was kept.
    Client openClient (const char* name) const;

    // A holder is done with a client whose server still runs, and with the
    // ports it registered: the client is closed, or under PipeWire's layer
    // kept for the next openClient() of `name`.
    void releaseClient (Client client, const char* name, const std::vector<jack_port_t*>& ports) const;

    // Calls fn with a client of the server: one a holder holds, or else one
    // opened under `name` and released afterwards. Whether a server answered.
    template <typename Fn>
    bool withClient (const char* name, Fn&& fn) const
    {
        if (auto* held = settleHolders())
        {
            fn (held);
            return true;
        }
        auto client = takeOrOpen (name);
        if (client.handle == nullptr)
            return false;
        fn (client.handle);
        releaseClient (std::move (client), name, {});
        return true;
    }

    // Closes a client whose server is gone, or that never became usable.
    void closeClient (Client client) const;

    // Calls fn (client name, port name after it) for each port of the
    // server that `client` reaches and that JACK lists with `type` (every
    // type for nullptr) and `flags`, in the server's order.
    template <typename Fn>
    void forEachPort (jack_client_t* client, const char* type, unsigned long flags, Fn&& fn) const
    {
        const char** ports = getPorts (client, nullptr, type, flags);
        if (ports == nullptr)
            return;

        for (auto** port = ports; *port != nullptr; ++port)
        {
            const juce::String name { juce::CharPointer_UTF8 (*port) };
            fn (name.upToFirstOccurrenceOf (":", false, false), name.fromFirstOccurrenceOf (":", false, false));
        }
        freeMemory (ports);
    }

    using ProcessCallback = int (*) (jack_nframes_t, void*);
    using ShutdownCallback = void (*) (void*);
    using InfoShutdownCallback = void (*) (jack_status_t, const char*, void*);
    using PortConnectCallback = void (*) (jack_port_id_t, jack_port_id_t, int, void*);
    using XRunCallback = int (*) (void*);

    int (*activate) (jack_client_t*) = nullptr;
    int (*deactivate) (jack_client_t*) = nullptr;
    jack_nframes_t (*getBufferSize) (jack_client_t*) = nullptr;
    jack_nframes_t (*getSampleRate) (jack_client_t*) = nullptr;
    int (*setProcessCallback) (jack_client_t*, ProcessCallback, void*) = nullptr;
    void (*onShutdown) (jack_client_t*, ShutdownCallback, void*) = nullptr;
    void (*onInfoShutdown) (jack_client_t*, InfoShutdownCallback, void*) = nullptr;
    int (*setPortConnectCallback) (jack_client_t*, PortConnectCallback, void*) = nullptr;
    int (*setXRunCallback) (jack_client_t*, XRunCallback, void*) = nullptr;
    jack_port_t* (*portRegister) (jack_client_t*, const char*, const char*, unsigned long, unsigned long) = nullptr;
    int (*portUnregister) (jack_client_t*, jack_port_t*) = nullptr;
    void* (*portGetBuffer) (jack_port_t*, jack_nframes_t) = nullptr;
    const char* (*portName) (const jack_port_t*) = nullptr;
    int (*portConnected) (const jack_port_t*) = nullptr;
    jack_port_t* (*portByName) (jack_client_t*, const char*) = nullptr;
    jack_nframes_t (*portGetTotalLatency) (jack_client_t*, jack_port_t*) = nullptr;
    const char** (*getPorts) (jack_client_t*, const char*, const char*, unsigned long) = nullptr;
    void (*freeMemory) (void*) = nullptr;
    int (*connect) (jack_client_t*, const char*, const char*) = nullptr;

private:
    JackLibrary();

    // Settles every holder's client (see openClient); the first still held.
    static jack_client_t* settleHolders();
    // openClient() once the holders are settled.
    Client takeOrOpen (const char* name) const;

    jack_client_t* (*clientOpen) (const char*, jack_options_t, jack_status_t*, ...) = nullptr;
    int (*clientClose) (jack_client_t*) = nullptr;
    // Every entry point above was found.
    bool complete = false;
    // The library is PipeWire's layer, whose clients are kept, not closed.
    bool keepsClients = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackLibrary)
};
