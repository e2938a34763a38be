#include "host/device/PipeWireMonitorGuard.h"

#include <pipewire/pipewire.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <type_traits>

namespace
{
constexpr const char* kCaptureStream = "Stream/Input/Audio";
constexpr const char* kPlaybackStream = "Stream/Output/Audio";

// libpipewire, loaded at run time as the program's JACK support loads libjack.
// Only the functions below are called through it; everything else the
// headers offer for a registry is inline and calls through the objects.
class PipeWireLibrary
{
public:
    static const PipeWireLibrary& get()
    {
        static const PipeWireLibrary library;
        return library;
    }

    bool loaded() const noexcept { return complete; }

    decltype (&pw_init) init = nullptr;
    decltype (&pw_thread_loop_new) threadLoopNew = nullptr;
    decltype (&pw_thread_loop_get_loop) threadLoopGetLoop = nullptr;
    decltype (&pw_thread_loop_start) threadLoopStart = nullptr;
    decltype (&pw_thread_loop_stop) threadLoopStop = nullptr;
    decltype (&pw_thread_loop_destroy) threadLoopDestroy = nullptr;
    decltype (&pw_context_new) contextNew = nullptr;
    decltype (&pw_context_connect) contextConnect = nullptr;
    decltype (&pw_context_destroy) contextDestroy = nullptr;
    decltype (&pw_core_disconnect) coreDisconnect = nullptr;
    decltype (&pw_proxy_destroy) proxyDestroy = nullptr;

private:
    PipeWireLibrary()
    {
        // Kept loaded for the life of the program: PipeWire's ALSA plugin
        // shares it, and its threads may outlive any one user.
        void* handle = dlopen ("libpipewire-0.3.so.0", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;

        const auto find = [handle] (auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (dlsym (handle, name));
            return function != nullptr;
        };
        complete = find (init, "pw_init") && find (threadLoopNew, "pw_thread_loop_new")
                   && find (threadLoopGetLoop, "pw_thread_loop_get_loop") && find (threadLoopStart, "pw_thread_loop_start")
                   && find (threadLoopStop, "pw_thread_loop_stop") && find (threadLoopDestroy, "pw_thread_loop_destroy")
                   && find (contextNew, "pw_context_new") && find (contextConnect, "pw_context_connect")
                   && find (contextDestroy, "pw_context_destroy") && find (coreDisconnect, "pw_core_disconnect")
                   && find (proxyDestroy, "pw_proxy_destroy");
        if (complete)
            init (nullptr, nullptr);
    }

    bool complete = false;
};

std::uint32_t idProperty (const spa_dict* props, const char* key)
{
    const char* text = props != nullptr ? spa_dict_lookup (props, key) : nullptr;
    return text != nullptr ? static_cast<std::uint32_t> (std::strtoul (text, nullptr, 10)) : SPA_ID_INVALID;
}

std::string textProperty (const spa_dict* props, const char* key)
{
    const char* text = props != nullptr ? spa_dict_lookup (props, key) : nullptr;
    return text != nullptr ? std::string (text) : std::string();
}
} // namespace

bool PipeWireMonitorGuard::Graph::capturesOwnOutput (long pid) const
{
    const auto isOwnStream = [this, pid] (std::uint32_t nodeId, const char* mediaClass) {
        const auto node = nodes.find (nodeId);
        if (node == nodes.end() || node->second.mediaClass != mediaClass)
            return false;
        const auto client = clientPids.find (node->second.client);
        return client != clientPids.end() && client->second == pid;
    };

    // The nodes this process's playback feeds: what their monitors carry is
    // (also) this process's output.
    std::set<std::uint32_t> fed;
    for (const auto& [id, link] : links)
        if (isOwnStream (link.outputNode, kPlaybackStream))
            fed.insert (link.inputNode);

    for (const auto& [id, link] : links)
    {
        if (! isOwnStream (link.inputNode, kCaptureStream) || fed.count (link.outputNode) == 0)
            continue;
        // A monitor port, not the capture side of a node that also plays
        // (a duplex card's microphone is a real source).
        const auto port = ports.find (link.outputPort);
        if (port != ports.end() && port->second.monitor)
            return true;
    }
    return false;
}

//==============================================================================
// One connection to the PipeWire server: a thread loop, a context, the core
// and its registry. Built and destroyed on the message thread; the events run
// on the loop's thread, which is stopped (joined) before anything is
// destroyed, so the graph is only ever touched by that thread.
class PipeWireMonitorGuard::Connection
{
public:
    Connection (const PipeWireLibrary& libraryToUse, std::atomic<bool>& resultToWrite)
        : library (libraryToUse), result (resultToWrite), pid (static_cast<long> (getpid()))
    {
        loop = library.threadLoopNew ("vireloma-monitors", nullptr);
        if (loop == nullptr)
            return;
        context = library.contextNew (library.threadLoopGetLoop (loop), nullptr, 0);
        if (context == nullptr)
            return;
        // Fails at once without a server.
        core = library.contextConnect (context, nullptr, 0);
        if (core == nullptr)
            return;

        static const pw_core_events coreEvents = [] {
            pw_core_events events {};
            events.version = PW_VERSION_CORE_EVENTS;
            events.error = &Connection::coreError;
            return events;
        }();
        static const pw_registry_events registryEvents = [] {
            pw_registry_events events {};
            events.version = PW_VERSION_REGISTRY_EVENTS;
            events.global = &Connection::globalAdded;
            events.global_remove = &Connection::globalRemoved;
            return events;
        }();

        pw_core_add_listener (core, &coreListener, &coreEvents, this);
        registry = pw_core_get_registry (core, PW_VERSION_REGISTRY, 0);
        if (registry == nullptr)
            return;
        pw_registry_add_listener (registry, &registryListener, &registryEvents, this);

        running = library.threadLoopStart (loop) == 0;
    }

    ~Connection()
    {
        if (loop != nullptr)
            library.threadLoopStop (loop);

        if (registry != nullptr)
        {
            spa_hook_remove (&registryListener);
            library.proxyDestroy (reinterpret_cast<pw_proxy*> (registry));
        }
        if (core != nullptr)
        {
            spa_hook_remove (&coreListener);
            library.coreDisconnect (core);
        }
        if (context != nullptr)
            library.contextDestroy (context);
        if (loop != nullptr)
            library.threadLoopDestroy (loop);

        result.store (false, std::memory_order_relaxed);
    }

    // Connected, and the server has not gone since.
    bool alive() const noexcept { return running && ! lost.load (std::memory_order_relaxed); }

private:
    static void globalAdded (void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                             const spa_dict* props)
    {
        auto& self = *static_cast<Connection*> (data);
        auto& graph = self.graph;

        if (std::strcmp (type, PW_TYPE_INTERFACE_Client) == 0)
        {
            // The server sets the pid from the socket's credentials.
            const auto pid = idProperty (props, PW_KEY_SEC_PID);
            if (pid != SPA_ID_INVALID)
                graph.clientPids[id] = static_cast<long> (pid);
        }
        else if (std::strcmp (type, PW_TYPE_INTERFACE_Node) == 0)
        {
            graph.nodes[id] = { idProperty (props, PW_KEY_CLIENT_ID), textProperty (props, PW_KEY_MEDIA_CLASS) };
        }
        else if (std::strcmp (type, PW_TYPE_INTERFACE_Port) == 0)
        {
            graph.ports[id] = { idProperty (props, PW_KEY_NODE_ID), textProperty (props, PW_KEY_PORT_MONITOR) == "true" };
        }
        else if (std::strcmp (type, PW_TYPE_INTERFACE_Link) == 0)
        {
            graph.links[id] = { idProperty (props, PW_KEY_LINK_OUTPUT_NODE), idProperty (props, PW_KEY_LINK_OUTPUT_PORT),
                                idProperty (props, PW_KEY_LINK_INPUT_NODE) };
        }
        else
        {
            return;
        }
        self.update();
    }

    static void globalRemoved (void* data, std::uint32_t id)
    {
        // Ids are unique across all kinds of objects.
        auto& self = *static_cast<Connection*> (data);
        auto& graph = self.graph;
        if (graph.clientPids.erase (id) + graph.nodes.erase (id) + graph.ports.erase (id) + graph.links.erase (id) > 0)
            self.update();
    }

    static void coreError (void* data, std::uint32_t id, int, int res, const char*)
    {
        // The server went away (or refused us): what the graph says is
        // stale, and nothing more will come.
        if (id != PW_ID_CORE || res != -EPIPE)
            return;
        auto& self = *static_cast<Connection*> (data);
        self.graph = {};
        self.lost.store (true, std::memory_order_relaxed);
        self.update();
    }

    void update() { result.store (graph.capturesOwnOutput (pid), std::memory_order_relaxed); }

    const PipeWireLibrary& library;
    std::atomic<bool>& result;
    const long pid;

    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    spa_hook coreListener {};
    spa_hook registryListener {};
    bool running = false;
    std::atomic<bool> lost { false };

    // The loop's thread only.
    Graph graph;
};

//==============================================================================
PipeWireMonitorGuard::PipeWireMonitorGuard() = default;

PipeWireMonitorGuard::~PipeWireMonitorGuard() = default;

void PipeWireMonitorGuard::watch (bool shouldWatch)
{
    if (! shouldWatch)
    {
        connection.reset();
        return;
    }

    if (connection != nullptr && connection->alive())
        return;

    connection.reset();
    const auto& library = PipeWireLibrary::get();
    if (! library.loaded())
        return;

    connection = std::make_unique<Connection> (library, ownOutputCaptured);
    if (! connection->alive())
        connection.reset();
}
