/*
 * Loads the curl library at run time, resolves the functions the mail code calls into one shared
 * CurlFunctions table and runs the library's global setup. Curl() does this once per process
 * through std::call_once. Every caller therefore gets the same table, or null for good if loading,
 * resolving or setup failed. Each of those failures is written once to stderr.
 */
#include "mail/CurlLibrary.h"

#include "core/LibrarySymbol.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace quorvane {

namespace {

// The library's soname: the one the headers were made for.
constexpr const char* kCurlLibrary = "libcurl.so.4";

const CurlFunctions* load()
{
    void* library = ::dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "quorvane: %s cannot be loaded, so no mail can be sent: %s\n", kCurlLibrary, ::dlerror());
        return nullptr;
    }
    // Static so the returned pointer outlives load; after a failure it may be partly filled, but
    // it is never returned.
    static CurlFunctions functions{};
    decltype(&curl_global_init) globalInit = nullptr;
    // The && chain stops at the first symbol that cannot be resolved, leaving the later ones
    // unset.
    const bool complete = ResolveSymbol(library, "curl_global_init", globalInit)
                          && ResolveSymbol(library, "curl_easy_init", functions.EasyInit)
                          && ResolveSymbol(library, "curl_easy_setopt", functions.EasySetopt)
                          && ResolveSymbol(library, "curl_easy_perform", functions.EasyPerform)
                          && ResolveSymbol(library, "curl_easy_getinfo", functions.EasyGetinfo)
                          && ResolveSymbol(library, "curl_easy_cleanup", functions.EasyCleanup)
                          && ResolveSymbol(library, "curl_slist_append", functions.SlistAppend)
                          && ResolveSymbol(library, "curl_slist_free_all", functions.SlistFreeAll);
    if (!complete) {
        std::fprintf(stderr, "quorvane: %s lacks a function the mail needs, so no mail can be sent\n", kCurlLibrary);
        return nullptr;
    }
    // Once per process, before any other call; the library stays loaded to the end.
    if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fprintf(stderr, "quorvane: %s could not be initialised, so no mail can be sent\n", kCurlLibrary);
        return nullptr;
    }
    return &functions;
}

} // namespace

const CurlFunctions* Curl()
{
    static std::once_flag once;
    static const CurlFunctions* loaded = nullptr;
    std::call_once(once, [] { loaded = load(); });
    return loaded;
}

} // namespace quorvane
