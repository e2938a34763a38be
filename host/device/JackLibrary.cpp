#include "host/device/JackLibrary.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
void ignoreJackError (const char*) {}

// The holders of open clients (message thread only).
std::vector<JackLibrary::ClientHolder*>& holders()
{
    static std::vector<JackLibrary::ClientHolder*> list;
    return list;
}

// The client kept under PipeWire's layer, with the name it was asked for.
// One is enough: the program holds one client at a time, and only for a
// moment two (the device manager may open a device beside the running one to
// learn its rates); a release that finds one kept already closes.
struct KeptClient
{
    JackLibrary::Client client;
    juce::String name;
};

KeptClient& keptClient()
{
    static KeptClient kept;
    return kept;
}

// Whether the entry point was there.
template <typename Function>
bool load (void* handle, Function& function, const char* name)
{
    function = reinterpret_cast<Function> (dlsym (handle, name));
    return function != nullptr;
}
} // namespace

const JackLibrary* JackLibrary::get()
{
    static const JackLibrary library;
    return library.complete ? &library : nullptr;
}

JackLibrary::JackLibrary()
{
    void* handle = dlopen ("libjack.so.0", RTLD_LAZY);
    if (handle == nullptr)
        handle = dlopen ("libjack.so", RTLD_LAZY);
    if (handle == nullptr)
        return;

    // Kept loaded for the life of the program, as the framework keeps its
    // handle: clients may run until the process ends.
    complete = load (handle, clientOpen, "jack_client_open")
               && load (handle, clientClose, "jack_client_close")
               && load (handle, activate, "jack_activate")
               && load (handle, deactivate, "jack_deactivate")
               && load (handle, getBufferSize, "jack_get_buffer_size")
               && load (handle, getSampleRate, "jack_get_sample_rate")
               && load (handle, setProcessCallback, "jack_set_process_callback")
               && load (handle, onShutdown, "jack_on_shutdown")
               && load (handle, onInfoShutdown, "jack_on_info_shutdown")
               && load (handle, setPortConnectCallback, "jack_set_port_connect_callback")
               && load (handle, setXRunCallback, "jack_set_xrun_callback")
               && load (handle, portRegister, "jack_port_register")
               && load (handle, portUnregister, "jack_port_unregister")
               && load (handle, portGetBuffer, "jack_port_get_buffer")
               && load (handle, portName, "jack_port_name")
               && load (handle, portConnected, "jack_port_connected")
               && load (handle, portByName, "jack_port_by_name")
               && load (handle, portGetTotalLatency, "jack_port_get_total_latency")
               && load (handle, getPorts, "jack_get_ports")
               && load (handle, freeMemory, "jack_free")
               && load (handle, connect, "jack_connect");

    // PipeWire's layer names itself in its version ("3.0.0.0 (using PipeWire
    // 0.3.65)"); JACK's own library gives its number alone.
    const char* (*versionString)() = nullptr;
    keepsClients = load (handle, versionString, "jack_get_version_string")
                   && std::strstr (versionString(), "PipeWire") != nullptr;

    void (*setErrorFunction) (void (*) (const char*)) = nullptr;
    if (load (handle, setErrorFunction, "jack_set_error_function"))
        setErrorFunction (ignoreJackError);
}

void JackLibrary::watch (ClientHolder& holder)
{
    holders().push_back (&holder);
}

void JackLibrary::unwatch (ClientHolder& holder)
{
    auto& list = holders();
    list.erase (std::remove (list.begin(), list.end(), &holder), list.end());
}

jack_client_t* JackLibrary::settleHolders()
{
    jack_client_t* held = nullptr;
    for (auto* holder : holders())
    {
        holder->settleShutdownReport();
        if (held == nullptr)
            held = holder->heldClient();
    }
    return held;
}

JackLibrary::Client JackLibrary::openClient (const char* name) const
{
    settleHolders();
    return takeOrOpen (name);
}

JackLibrary::Client JackLibrary::takeOrOpen (const char* name) const
{
    auto& kept = keptClient();
    if (kept.client.handle != nullptr && kept.name == name)
    {
        // The new holder starts with none of the last one's reports.
        auto client = std::move (kept.client);
        kept.client.handle = nullptr;
        client.events->reports.store (0);
        client.events->connectionsChanged.store (false);
        client.events->xruns.store (0);
        return client;
    }

    jack_status_t status {};
    auto* handle = clientOpen (name, JackNoStartServer, &status);
    if (handle == nullptr)
        return {};
    return { handle, std::make_unique<ClientEvents>() };
}

void JackLibrary::releaseClient (Client client, const char* name, const std::vector<jack_port_t*>& ports) const
{
    auto& kept = keptClient();
    if (! keepsClients || kept.client.handle != nullptr)
    {
        closeClient (std::move (client));
        return;
    }

    // Inactive, the client gets no process callback and no report; its ports
    // go, so that the next holder can register its own under the same names.
    // The callbacks stay: the next holder sets its own before it activates.
    deactivate (client.handle);
    for (auto* port : ports)
        portUnregister (client.handle, port);

    kept.client = std::move (client);
    kept.name = name;
}

void JackLibrary::closeClient (Client client) const
{
    // Closing ends every callback, in-flight ones included; only then may
    // the events go.
    if (client.handle != nullptr)
        clientClose (client.handle);
}
