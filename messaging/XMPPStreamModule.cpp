/*
 * Finds the stream module's shared library at run time and makes clients through its one exported
 * factory. The first createXMPPStreamClient call tries the candidate paths in order and keeps the
 * outcome in a static, which later calls reuse.
 */
#include "messaging/XMPPStreamModule.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/base/tsk_debug.h"

namespace zavrel::messaging {
namespace {

constexpr const char* kModuleFile = "libzavrel_xmpp_stream.so";

std::vector<std::string> candidates() {
    // The variable replaces the whole list, so there is no fallback to the usual places.
    if (const char* path = std::getenv("ZAVREL_XMPP_STREAM_MODULE")) return {path};
    std::vector<std::string> paths;
    std::error_code error;
    // With an error_code a failed read does not throw; that candidate is just skipped.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) paths.push_back((exe.parent_path() / kModuleFile).string());
    paths.push_back(std::string(ZAVREL_XMPP_STREAM_DIR) + "/" + kModuleFile);
    return paths;
}

// The factory, looked up once; null when no candidate loads.
XMPPStreamClientFactory loadFactory() {
    std::string reasons;
    for (const std::string& path : candidates()) {
        // RTLD_LOCAL: nothing else in the program binds to the library's symbols. The handle stays
        // open: clients are made until the program ends.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // dlerror describes the latest failure, so it is read before another dl call can replace
        // it.
        if (!module) {
            reasons += std::string(reasons.empty() ? "" : "; ") + dlerror();
            continue;
        }
        // The cast checks nothing: program and module must be built with the same XMPPStreamClient
        // declarations.
        if (void* symbol = dlsym(module, kXMPPStreamClientFactoryName))
            return reinterpret_cast<XMPPStreamClientFactory>(symbol);
        reasons +=
            std::string(reasons.empty() ? "" : "; ") + path + " has no " + kXMPPStreamClientFactoryName;
        dlclose(module);
    }
    TSK_DEBUG_ERROR("XMPPService///: cannot load the chat stream module: %s", reasons.c_str());
    std::fprintf(stderr, "cannot load the chat stream module (%s): chat stays disconnected: %s\n",
                 kModuleFile, reasons.c_str());
    return nullptr;
}

} // namespace

std::unique_ptr<XMPPStreamClient> createXMPPStreamClient(const XMPPStreamClient::Handlers& handlers) {
    // A null result is kept as well, so a failed load is reported once and not retried in this
    // process.
    static const XMPPStreamClientFactory factory = loadFactory();
    if (!factory) return nullptr;
    return std::unique_ptr<XMPPStreamClient>(factory(handlers));
}

} // namespace zavrel::messaging
