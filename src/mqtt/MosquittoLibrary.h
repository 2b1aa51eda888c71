#pragma once

#include <mosquitto.h>

namespace quorvane {

// The libmosquitto functions the MQTT link uses, loaded when the first link is made instead of
// at start: the library brings OpenSSL, some 2 MB of memory that a Quorvane which never
// publishes would carry for nothing.
struct MosquittoFunctions {
    decltype(&mosquitto_connack_string) ConnackString;
    decltype(&mosquitto_connect_async) ConnectAsync;
    decltype(&mosquitto_connect_callback_set) ConnectCallbackSet;
    decltype(&mosquitto_destroy) Destroy;
    decltype(&mosquitto_disconnect) Disconnect;
    decltype(&mosquitto_int_option) IntOption;
    decltype(&mosquitto_lib_init) LibInit;
    decltype(&mosquitto_loop) Loop;
    decltype(&mosquitto_loop_misc) LoopMisc;
    decltype(&mosquitto_loop_read) LoopRead;
    decltype(&mosquitto_loop_write) LoopWrite;
    decltype(&mosquitto_message_callback_set) MessageCallbackSet;
    decltype(&mosquitto_new) New;
    decltype(&mosquitto_publish) Publish;
    decltype(&mosquitto_publish_callback_set) PublishCallbackSet;
    decltype(&mosquitto_socket) Socket;
    decltype(&mosquitto_strerror) Strerror;
    decltype(&mosquitto_subscribe) Subscribe;
    decltype(&mosquitto_tls_set) TlsSet;
    decltype(&mosquitto_username_pw_set) UsernamePwSet;
    decltype(&mosquitto_want_write) WantWrite;
    decltype(&mosquitto_will_set) WillSet;
};

// libmosquitto, loaded and initialised at the first call; null when it cannot be loaded (the
// reason is then in `MosquittoLoadProblem`). Thread safety: any thread.
[[nodiscard]] const MosquittoFunctions* Mosquitto();
// Why the library could not be loaded; empty while it could, or was not tried.
[[nodiscard]] const char* MosquittoLoadProblem();

} // namespace quorvane
