#pragma once

#include <jack/jack.h>

#include <juce_core/juce_core.h>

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
// Threads: the entry points are set once, when the library is first asked
// for, and only read afterwards. openClient() and the watch list belong to
// the message thread.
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
    };

    // Holders register for as long as they hold a client.
    static void watch (ClientHolder& holder);
    static void unwatch (ClientHolder& holder);

    // Opens a client without starting a server, after settling the clients
    // of every holder; nullptr when no server answers. The server may give
    // the client another name when `name` is taken.
    jack_client_t* openClient (const char* name) const;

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

    int (*clientClose) (jack_client_t*) = nullptr;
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


    jack_client_t* (*clientOpen) (const char*, jack_options_t, jack_status_t*, ...) = nullptr;
    // Every entry point above was found.
    bool complete = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackLibrary)
};
