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
               && load (handle, portGetBuffer, "jack_port_get_buffer")
               && load (handle, portName, "jack_port_name")
               && load (handle, portConnected, "jack_port_connected")
               && load (handle, portByName, "jack_port_by_name")
               && load (handle, portGetTotalLatency, "jack_port_get_total_latency")
               && load (handle, getPorts, "jack_get_ports")
               && load (handle, freeMemory, "jack_free")
               && load (handle, connect, "jack_connect");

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

jack_client_t* JackLibrary::openClient (const char* name) const
{
    for (auto* holder : holders())
        holder->settleShutdownReport();

    jack_status_t status {};
    return clientOpen (name, JackNoStartServer, &status);
}
