#include "host/device/JackLibrary.h"

#include <dlfcn.h>

#include <algorithm>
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

template <typename Function>
void load (void* handle, Function& function, const char* name)
{
    function = reinterpret_cast<Function> (dlsym (handle, name));
}
} // namespace

const JackLibrary* JackLibrary::get()
{
    static const JackLibrary library;
    return library.complete() ? &library : nullptr;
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
    load (handle, clientOpen, "jack_client_open");
    load (handle, clientClose, "jack_client_close");
    load (handle, activate, "jack_activate");
    load (handle, deactivate, "jack_deactivate");
    load (handle, getBufferSize, "jack_get_buffer_size");
    load (handle, getSampleRate, "jack_get_sample_rate");
    load (handle, setProcessCallback, "jack_set_process_callback");
    load (handle, onShutdown, "jack_on_shutdown");
    load (handle, onInfoShutdown, "jack_on_info_shutdown");
    load (handle, setPortConnectCallback, "jack_set_port_connect_callback");
    load (handle, setXRunCallback, "jack_set_xrun_callback");
    load (handle, portRegister, "jack_port_register");
    load (handle, portGetBuffer, "jack_port_get_buffer");
    load (handle, portName, "jack_port_name");
    load (handle, portConnected, "jack_port_connected");
    load (handle, portByName, "jack_port_by_name");
    load (handle, portGetTotalLatency, "jack_port_get_total_latency");
    load (handle, getPorts, "jack_get_ports");
    load (handle, freeMemory, "jack_free");
    load (handle, connect, "jack_connect");

    void (*setErrorFunction) (void (*) (const char*)) = nullptr;
    load (handle, setErrorFunction, "jack_set_error_function");
    if (setErrorFunction != nullptr)
        setErrorFunction (ignoreJackError);
}

bool JackLibrary::complete() const
{
    const void* const entryPoints[] = {
        reinterpret_cast<const void*> (clientOpen), reinterpret_cast<const void*> (clientClose),
        reinterpret_cast<const void*> (activate), reinterpret_cast<const void*> (deactivate),
        reinterpret_cast<const void*> (getBufferSize), reinterpret_cast<const void*> (getSampleRate),
        reinterpret_cast<const void*> (setProcessCallback), reinterpret_cast<const void*> (onShutdown),
        reinterpret_cast<const void*> (onInfoShutdown), reinterpret_cast<const void*> (setPortConnectCallback),
        reinterpret_cast<const void*> (setXRunCallback), reinterpret_cast<const void*> (portRegister),
        reinterpret_cast<const void*> (portGetBuffer), reinterpret_cast<const void*> (portName),
        reinterpret_cast<const void*> (portConnected), reinterpret_cast<const void*> (portByName),
        reinterpret_cast<const void*> (portGetTotalLatency), reinterpret_cast<const void*> (getPorts),
        reinterpret_cast<const void*> (freeMemory), reinterpret_cast<const void*> (connect),
    };
    for (const auto* entryPoint : entryPoints)
        if (entryPoint == nullptr)
            return false;
    return true;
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

jack_client_t* JackLibrary::openClient (const char* name) const
{
    for (auto* holder : holders())
        holder->settleShutdownReport();

    jack_status_t status {};
    return clientOpen (name, JackNoStartServer, &status);
}
