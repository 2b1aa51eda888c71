/*
 * Loads libmosquitto at run time on first request and resolves each function the MQTT link calls
 * into one static table. Mosquitto runs the loader once under std::call_once, and every later
 * caller gets the same pointer, or null if loading failed. load opens the library, resolves all
 * symbols, and calls LibInit only after every one is found; any failure reason is kept for
 * MosquittoLoadProblem.
 */
#include "mqtt/MosquittoLibrary.h"

#include "core/LibrarySymbol.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace quorvane {

namespace {

// The library's soname: the one the headers were made for.
constexpr const char* kMosquittoLibrary = "libmosquitto.so.1";

// Stays empty when loading succeeds, so MosquittoLoadProblem then returns an empty string.
std::string g_problem; // written once, under the once flag

const MosquittoFunctions* load()
{
    // RTLD_NOW resolves the library's own dependencies at open time, so a broken install fails
    // here instead of at a later call.
    void* library = ::dlopen(kMosquittoLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = ::dlerror();
        g_problem = std::string(kMosquittoLibrary) + " cannot be loaded (" + (reason != nullptr ? reason : "unknown") + ")";
        return nullptr;
    }
    // Static so the returned pointer stays valid for the whole process.
    static MosquittoFunctions functions{};
    // The && chain stops at the first missing symbol; the table may then be partly filled, but it
    // is not returned.
    const bool complete = ResolveSymbol(library, "mosquitto_connack_string", functions.ConnackString)
                          && ResolveSymbol(library, "mosquitto_connect_async", functions.ConnectAsync)
                          && ResolveSymbol(library, "mosquitto_connect_callback_set", functions.ConnectCallbackSet)
                          && ResolveSymbol(library, "mosquitto_destroy", functions.Destroy)
                          && ResolveSymbol(library, "mosquitto_disconnect", functions.Disconnect)
                          && ResolveSymbol(library, "mosquitto_int_option", functions.IntOption)
                          && ResolveSymbol(library, "mosquitto_lib_init", functions.LibInit)
                          && ResolveSymbol(library, "mosquitto_loop", functions.Loop)
                          && ResolveSymbol(library, "mosquitto_loop_misc", functions.LoopMisc)
                          && ResolveSymbol(library, "mosquitto_loop_read", functions.LoopRead)
                          && ResolveSymbol(library, "mosquitto_loop_write", functions.LoopWrite)
                          && ResolveSymbol(library, "mosquitto_message_callback_set", functions.MessageCallbackSet)
                          && ResolveSymbol(library, "mosquitto_new", functions.New)
                          && ResolveSymbol(library, "mosquitto_publish", functions.Publish)
                          && ResolveSymbol(library, "mosquitto_publish_callback_set", functions.PublishCallbackSet)
                          && ResolveSymbol(library, "mosquitto_socket", functions.Socket)
                          && ResolveSymbol(library, "mosquitto_strerror", functions.Strerror)
                          && ResolveSymbol(library, "mosquitto_subscribe", functions.Subscribe)
                          && ResolveSymbol(library, "mosquitto_tls_set", functions.TlsSet)
                          && ResolveSymbol(library, "mosquitto_username_pw_set", functions.UsernamePwSet)
                          && ResolveSymbol(library, "mosquitto_want_write", functions.WantWrite)
                          && ResolveSymbol(library, "mosquitto_will_set", functions.WillSet);
    if (!complete) {
        g_problem = std::string(kMosquittoLibrary) + " lacks a function the MQTT link needs";
        return nullptr;
    }
    // Once per process, before any other call; the library stays loaded to the end.
    functions.LibInit();
    return &functions;
}

} // namespace

const MosquittoFunctions* Mosquitto()
{
    static std::once_flag once;
    static const MosquittoFunctions* loaded = nullptr;
    // Concurrent first callers wait for load to finish; a failed load is not retried, so every
    // later call also returns null.
    std::call_once(once, [] { loaded = load(); });
    return loaded;
}

const char* MosquittoLoadProblem()
{
    // g_problem is written only inside the once-call, so this pointer stays valid afterwards.
    return g_problem.c_str();
}

} // namespace quorvane
