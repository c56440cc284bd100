// SPDX-License-Identifier: MIT
// system

#include "platform/core/CredentialStore.h"

// Only the types and the declarations come from libsecret's headers: the program links neither
// libsecret nor the GLib and GIO it brings, and maps them with the first call, off the window's
// thread, as it maps its network module. A system without libsecret has no store.
#include "platform/core/linux/SharedLibrary.h"

#include <libsecret/secret.h>
#include <memory>

namespace {

// libsecret's entry points, looked up once in the library and in the GLib and GIO it loads.
struct TSecretLibrary {
    TSharedLibrary Library{"libsecret-1.so.0"};
    decltype(&secret_password_lookup_sync) Lookup = nullptr;
    decltype(&secret_password_store_sync) Store = nullptr;
    decltype(&secret_password_clear_sync) Clear = nullptr;
    decltype(&secret_password_free) FreePassword = nullptr;
    decltype(&secret_error_get_quark) SecretErrorQuark = nullptr;
    decltype(&g_io_error_quark) IoErrorQuark = nullptr;
    decltype(&g_error_free) FreeError = nullptr;

    bool Complete() {
        return Library.Find("secret_password_lookup_sync", Lookup) &&
               Library.Find("secret_password_store_sync", Store) &&
               Library.Find("secret_password_clear_sync", Clear) &&
               Library.Find("secret_password_free", FreePassword) &&
               Library.Find("secret_error_get_quark", SecretErrorQuark) &&
               Library.Find("g_io_error_quark", IoErrorQuark) &&
               Library.Find("g_error_free", FreeError);
    }
};

// Null when libsecret cannot be loaded or lacks an entry point. Never unloaded: GLib keeps
// threads and types that outlive any caller.
const TSecretLibrary* SecretLibrary() {
#ifdef QUORBEL_NO_SECRET_SERVICE
    // A build for ThreadSanitizer, which cannot see GLib's locks: no store.
    return nullptr;
#else
    static const TSecretLibrary* const library = []() -> const TSecretLibrary* {
        auto found = std::make_unique<TSecretLibrary>();
        return found->Complete() ? found.release() : nullptr;
    }();
    return library;
#endif
}

// The secret's schema: its name, and one attribute that names the secret again, so that the
// item is found by what it is even where a store ignores the schema.
class TSchema {
public:
    explicit TSchema(const TCredential& credential) : FName(Utf8Of(credential.Name)) {
        FSchema.name = FName.c_str();
        FSchema.flags = SECRET_SCHEMA_NONE;
        FSchema.attributes[0] = {AttributeName, SECRET_SCHEMA_ATTRIBUTE_STRING};
        FSchema.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    }

    TSchema(const TSchema&) = delete;
    TSchema& operator=(const TSchema&) = delete;

    const SecretSchema* Get() const { return &FSchema; }
    const char* Value() const { return FName.c_str(); }

    static constexpr char AttributeName[] = "credential";

private:
    std::string FName;
    SecretSchema FSchema{};
};

struct TErrorFree {
    const TSecretLibrary* Library;
    void operator()(GError* error) const { Library->FreeError(error); }
};
using TError = std::unique_ptr<GError, TErrorFree>;

// A refusal of the store itself, or a prompt the user dismissed, is a store that answered;
// anything else (no bus, no service on it, no answer before D-Bus gave up) is no store.
TStoreAnswer AnswerOf(const TSecretLibrary& library, const GError* error) {
    if (error == nullptr) {
        return TStoreAnswer::Failed;
    }
    if (error->domain == library.SecretErrorQuark() ||
        (error->domain == library.IoErrorQuark() && error->code == G_IO_ERROR_CANCELLED)) {
        return TStoreAnswer::Failed;
    }
    return TStoreAnswer::NoStore;
}

} // namespace

TStoredSecret ReadCredential(const TCredential& credential) {
    const TSecretLibrary* library = SecretLibrary();
    if (library == nullptr) {
        return {};
    }
    const TSchema schema(credential);
    GError* rawError = nullptr;
    gchar* secret = library->Lookup(schema.Get(), nullptr, &rawError, TSchema::AttributeName,
                                    schema.Value(), nullptr);
    const TError error(rawError, TErrorFree{library});
    if (secret == nullptr) {
        if (error) {
            return {AnswerOf(*library, error.get()), std::nullopt};
        }
        return {TStoreAnswer::Done, std::nullopt};
    }
    TStoredSecret result{TStoreAnswer::Done, TSecret(secret)};
    // Wipes the library's copy as it frees it.
    library->FreePassword(secret);
    return result;
}

TStoreAnswer WriteCredential(const TCredential& credential, const TSecret& secret) {
    const TSecretLibrary* library = SecretLibrary();
    if (library == nullptr) {
        return TStoreAnswer::NoStore;
    }
    const TSchema schema(credential);
    const std::string label = Utf8Of(credential.Label);
    GError* rawError = nullptr;
    const gboolean stored =
        library->Store(schema.Get(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.CString(),
                       nullptr, &rawError, TSchema::AttributeName, schema.Value(), nullptr);
    const TError error(rawError, TErrorFree{library});
    return stored ? TStoreAnswer::Done : AnswerOf(*library, error.get());
}

TStoreAnswer DeleteCredential(const TCredential& credential) {
    const TSecretLibrary* library = SecretLibrary();
    if (library == nullptr) {
        return TStoreAnswer::NoStore;
    }
    const TSchema schema(credential);
    GError* rawError = nullptr;
    // False with no error: there was nothing to delete.
    const gboolean deleted = library->Clear(schema.Get(), nullptr, &rawError,
                                            TSchema::AttributeName, schema.Value(), nullptr);
    const TError error(rawError, TErrorFree{library});
    return deleted || !error ? TStoreAnswer::Done : AnswerOf(*library, error.get());
}
