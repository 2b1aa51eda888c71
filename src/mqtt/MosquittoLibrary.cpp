#include "mqtt/MosquittoLibrary.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace quorvane {

namespace {

// The library's soname: the one the headers were made for.
constexpr const char* kMosquittoLibrary = "libmosquitto.so.1";

std::string g_problem; // written once, under the once flag

template <typename Function>
bool resolve(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

const MosquittoFunctions* load()
{
    void* library = ::dlopen(kMosquittoLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = ::dlerror();
        g_problem = std::string(kMosquittoLibrary) + " cannot be loaded (" + (reason != nullptr ? reason : "unknown") + ")";
        return nullptr;
    }
    static MosquittoFunctions functions{};
    const bool complete = resolve(library, "mosquitto_connack_string", functions.ConnackString)
                          && resolve(library, "mosquitto_connect_async", functions.ConnectAsync)
                          && resolve(library, "mosquitto_connect_callback_set", functions.ConnectCallbackSet)
                          && resolve(library, "mosquitto_destroy", functions.Destroy)
                          && resolve(library, "mosquitto_disconnect", functions.Disconnect)
                          && resolve(library, "mosquitto_int_option", functions.IntOption)
                          && resolve(library, "mosquitto_lib_init", functions.LibInit)
                          && resolve(library, "mosquitto_loop", functions.Loop)
                          && resolve(library, "mosquitto_loop_misc", functions.LoopMisc)
                          && resolve(library, "mosquitto_loop_read", functions.LoopRead)
                          && resolve(library, "mosquitto_loop_write", functions.LoopWrite)
                          && resolve(library, "mosquitto_message_callback_set", functions.MessageCallbackSet)
                          && resolve(library, "mosquitto_new", functions.New)
                          && resolve(library, "mosquitto_publish", functions.Publish)
                          && resolve(library, "mosquitto_publish_callback_set", functions.PublishCallbackSet)
                          && resolve(library, "mosquitto_socket", functions.Socket)
                          && resolve(library, "mosquitto_strerror", functions.Strerror)
                          && resolve(library, "mosquitto_subscribe", functions.Subscribe)
                          && resolve(library, "mosquitto_tls_set", functions.TlsSet)
                          && resolve(library, "mosquitto_username_pw_set", functions.UsernamePwSet)
                          && resolve(library, "mosquitto_want_write", functions.WantWrite)
                          && resolve(library, "mosquitto_will_set", functions.WillSet);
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
    std::call_once(once, [] { loaded = load(); });
    return loaded;
}

const char* MosquittoLoadProblem()
{
    return g_problem.c_str();
}

} // namespace quorvane
