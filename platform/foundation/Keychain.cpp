/*
 * Stores, finds and removes secrets in one of two places, chosen once per process: the secret
 * service through libsecret, or a property-list file. Each public call asks secretServiceRuns()
 * first and then stays with that store; a failing call to the service is logged and does not fall
 * back to the file. The file is loaded anew for each call, and a change rewrites the whole of it.
 * gFileMutex is held from the load to the save, so that two threads cannot undo each other's
 * change.
 */
#include "platform/foundation/Keychain.h"

#include <cstdio>
#include <cstdlib>
#include <libsecret/secret.h>
#include <mutex>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/FileTrouble.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/PropertyList.h"

namespace zavrel::foundation {
namespace {

// Static because libsecret gets its address with each call. The entry with the null name ends the
// attribute list.
const SecretSchema* schema() {
    static const SecretSchema s = {"org.zavrel.Password",
                                   SECRET_SCHEMA_NONE,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// The first call decides and the static keeps the answer, so later changes of the environment have
// no effect. Deciding anew each time could spread the secrets over both stores.
bool secretServiceRuns() {
    static const bool runs = [] {
        const char* forced = std::getenv("ZAVREL_KEYCHAIN");
        if (forced && std::string(forced) == "file") return false;
        // Without a session bus libsecret would try to autolaunch one.
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return false;
        GError* error = nullptr;
        // Connecting and opening a session here brings out a missing service now, while the file
        // can still be chosen.
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (error) {
            TSK_DEBUG_INFO("No secret service (%s); secrets go to a private file", error->message);
            g_error_free(error);
            return false;
        }
        g_object_unref(service);
        return true;
    }();
    return runs;
}

// The file store: a dictionary service -> account -> secret, mode 0600.
std::mutex gFileMutex; // guards the keychain file

std::string filePath() {
    return documentsDirectory() + "/keychain.plist";
}

// The caller holds gFileMutex. A missing file is the normal first start and gives an empty
// dictionary without any report.
Value loadFile() {
    Value root;
    const std::string path = filePath();
    if (!fileExists(path)) return Value(Dictionary{});
    std::string error;
    // A list that parses but has no dictionary at its top counts as unreadable too; error is then
    // empty, and the fixed text below takes its place.
    if (!readPropertyListFile(path, root, &error) || !root.isDictionary()) {
        // Kept aside: the next save would otherwise replace every secret in it for good.
        const std::string aside = path + ".corrupt";
        const bool kept = std::rename(path.c_str(), aside.c_str()) == 0;
        TSK_DEBUG_ERROR("Keychain file unreadable (%s); starting empty, the file is kept as %s",
                        error.empty() ? "not a dictionary" : error.c_str(),
                        kept ? aside.c_str() : path.c_str());
        reportFileTrouble(
            {"The saved passwords", path, kept ? aside : path, error.empty() ? "not a dictionary" : error});
        return Value(Dictionary{});
    }
    return root;
}

// The caller holds gFileMutex. False means the entry was not saved, with the reason in the log;
// setPassword and removePassword pass it on.
bool saveFile(const Value& root) {
    std::string bytes, error;
    if (!serializePropertyList(root, PlistFormat::Xml, bytes, &error) ||
        !writeFileAtomically(filePath(), bytes, &error, 0600)) {
        TSK_DEBUG_ERROR("Keychain file not saved: %s", error.c_str());
        return false;
    }
    return true;
}

// The item's attributes, borrowing the strings: the table must not outlive them. The non-variadic
// calls take it, so that libsecret can be loaded on first use (SecretOnFirstUse.cpp).
struct Attributes {
    // The table has no destroy functions, so releasing it leaves the strings alone. The casts only
    // satisfy GLib's non-const parameters.
    Attributes(const std::string& service, const std::string& account)
        : table(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
        g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    }
    ~Attributes() { g_hash_table_unref(table); }
    // A copy would release the same table twice.
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    GHashTable* table;
};

// Takes over the error and frees it; null, meaning no error, does nothing.
void logAndFree(GError* error, const char* what) {
    if (!error) return;
    TSK_DEBUG_ERROR("Secret not %s: %s", what, error->message);
    g_error_free(error);
}

} // namespace

std::string Keychain::backendName() {
    return secretServiceRuns() ? "secret-service" : "file";
}

bool Keychain::setPassword(const std::string& service, const std::string& account,
                           const std::string& secret) {
    if (secretServiceRuns()) {
        GError* error = nullptr;
        const std::string label = service + " (" + account + ")";
        const Attributes attributes(service, account);
        // Blocks until the service has answered, as do the lookup and the removal below.
        gboolean ok = secret_password_storev_sync(schema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                                  label.c_str(), secret.c_str(), nullptr, &error);
        logAndFree(error, "stored");
        return ok;
    }
    std::lock_guard<std::mutex> lock(gFileMutex);
    Value root = loadFile();
    root[service][account] = Value(secret);
    return saveFile(root);
}

std::optional<std::string> Keychain::password(const std::string& service, const std::string& account) {
    if (secretServiceRuns()) {
        GError* error = nullptr;
        const Attributes attributes(service, account);
        gchar* secret = secret_password_lookupv_sync(schema(), attributes.table, nullptr, &error);
        logAndFree(error, "read");
        // Null without an error means that no such item exists. The caller sees nullopt in both
        // cases; only a real error is logged.
        if (!secret) return std::nullopt;
        // Copied first, because secret_password_free wipes the memory it frees.
        std::string out(secret);
        secret_password_free(secret);
        return out;
    }
    std::lock_guard<std::mutex> lock(gFileMutex);
    const Value root = loadFile();
    const Value& v = root.get(service).get(account);
    // An entry that is not a string counts as no password.
    if (!v.isString()) return std::nullopt;
    return *v.string();
}

bool Keychain::removePassword(const std::string& service, const std::string& account) {
    if (secretServiceRuns()) {
        GError* error = nullptr;
        const Attributes attributes(service, account);
        // Also false, with no error set, when no item matched.
        gboolean ok = secret_password_clearv_sync(schema(), attributes.table, nullptr, &error);
        logAndFree(error, "removed");
        return ok;
    }
    std::lock_guard<std::mutex> lock(gFileMutex);
    Value root = loadFile();
    Dictionary* accounts = root[service].dictionary();
    // Nothing to remove: returns before the save, so the file is not rewritten.
    if (!accounts || !accounts->erase(account)) return false;
    // Drops a service whose last account went. accounts points into root and is invalid after this
    // erase, so nothing below may use it.
    if (accounts->empty()) root.dictionary()->erase(service);
    return saveFile(root);
}

} // namespace zavrel::foundation
