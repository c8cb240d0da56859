// The login keyring over libsecret's synchronous Secret Service calls.
// libsecret's headers use the word `signals`, which Qt defines as a macro: include them first.
#include <libsecret/secret.h>

#include "cloud/client/LoginKeyring.h"

#include <cstring>
#include <memory>

namespace orvane::LoginKeyring {

namespace {

// Stores, finds and deletes secrets in the desktop's Secret Service through blocking libsecret
// calls. store, lookup and remove each open the service, build an attribute table and turn the
// outcome into a Result; the common schema and the same two attributes let the latter two find
// what store wrote. A service that cannot be reached is Unavailable rather than Failed, a
// difference CloudSessionStore::clear relies on. Locked collections and items are reported as
// failures, not unlocked. Small holders release connections and errors on return, while item lists
// are freed by hand on each path.
const SecretSchema* schema()
{
    static const SecretSchema value = {"app.orvane.Orvane.CloudSession",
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
    return &value;
}

// GLib objects are reference counted, so the smart pointer has to drop its one reference instead
// of deleting the object.
struct GObjectUnref {
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template<typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Frees a GError on whichever path the function returns. One holder serves several calls in turn,
// which works because each failure ends the work before the next call; GLib expects the error
// pointer to be null when a call starts.
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder()
    {
        if (error)
            g_error_free(error);
    }
};

Result failed(int code)
{
    return {Status::Failed, code};
}

Result failedWith(const ErrorHolder& holder, int fallbackCode)
{
    return failed(holder.error ? holder.error->code : fallbackCode);
}

Result unavailable(const ErrorHolder& holder)
{
    return {Status::Unavailable, holder.error ? holder.error->code : SECRET_ERROR_PROTOCOL};
}

// The attribute table of one item; the strings stay owned by the caller.
struct Attributes {
    // The table is created without free functions and keeps bare pointers into these two arrays,
    // so they must outlive it and stay unchanged. Copying is disabled because a copy would release
    // the same table a second time.
    QByteArray service;
    QByteArray account;
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);

    Attributes(const QString& serviceName, const QString& accountName)
        : service(serviceName.toUtf8())
        , account(accountName.toUtf8())
    {
        g_hash_table_insert(table, const_cast<char*>("service"), service.data());
        g_hash_table_insert(table, const_cast<char*>("account"), account.data());
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
};

// The process's connection to the secret service, opened for secret transfer; null on failure.
GObjectPtr<SecretService> openService(ErrorHolder& holder)
{
    return GObjectPtr<SecretService>(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &holder.error));
}

void freeItems(GList* items)
{
    g_list_free_full(items, g_object_unref);
}

} // namespace

void wipe(QByteArray& bytes)
{
    // data() detaches a shared array first, so the zeros reach the original buffer only when no
    // other QByteArray shares it.
    if (!bytes.isEmpty()) {
        // volatile keeps the compiler from dropping a store into memory that is freed next.
        volatile char* data = bytes.data();
        for (qsizetype i = 0; i < bytes.size(); ++i)
            data[i] = 0;
    }
    bytes.clear();
}

Result store(const QString& service, const QString& account, const QString& label, const QByteArray& secret)
{
    ErrorHolder holder;
    const GObjectPtr<SecretService> connection = openService(holder);
    if (!connection)
        return unavailable(holder);
    const GObjectPtr<SecretCollection> collection(
        secret_collection_for_alias_sync(connection.get(), "default", SECRET_COLLECTION_NONE, nullptr, &holder.error));
    // A null collection without a GError means the "default" alias points to no collection; the
    // fallback code then reports that.
    if (!collection)
        return failedWith(holder, SECRET_ERROR_NO_SUCH_OBJECT);
    if (secret_collection_get_locked(collection.get()))
        return failed(SECRET_ERROR_IS_LOCKED);

    Attributes attributes(service, account);
    // libsecret copies the bytes into its own value, so the caller may wipe its array once store
    // returns. The reference taken here is dropped right after the call, whether or not the item
    // was created.
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), "application/json");
    const QByteArray labelBytes = label.toUtf8();
    // The replace flag overwrites an item with the same attributes, so saving again does not pile
    // up a second record.
    const GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), schema(), attributes.table,
                                                              labelBytes.constData(), value, SECRET_ITEM_CREATE_REPLACE,
                                                              nullptr, &holder.error));
    secret_value_unref(value);
    if (!item)
        return failedWith(holder, SECRET_ERROR_PROTOCOL);
    return {Status::Ok, 0};
}

Result lookup(const QString& service, const QString& account, QByteArray* secret)
{
    secret->clear();
    ErrorHolder holder;
    const GObjectPtr<SecretService> connection = openService(holder);
    if (!connection)
        return unavailable(holder);
    Attributes attributes(service, account);
    // Without SECRET_SEARCH_ALL the search yields at most one item, so looking at the head of the
    // list is enough.
    GList* items = secret_service_search_sync(connection.get(), schema(), attributes.table, SECRET_SEARCH_LOAD_SECRETS,
                                              nullptr, &holder.error);
    if (holder.error) {
        // The list may be null here, which g_list_free_full accepts as an empty list.
        freeItems(items);
        return failedWith(holder, SECRET_ERROR_PROTOCOL);
    }
    if (!items)
        return {Status::NotFound, 0};
    auto* item = static_cast<SecretItem*>(items->data);
    // The search does not ask for unlocking, so a match can be locked and have no secret loaded.
    // Testing this first keeps that case from being reported as NotASecret below.
    if (secret_item_get_locked(item)) {
        freeItems(items);
        return failed(SECRET_ERROR_IS_LOCKED);
    }
    SecretValue* value = secret_item_get_secret(item);
    Result result{Status::Ok, 0};
    if (!value) {
        result = {Status::NotASecret, 0};
    } else {
        // The explicit length keeps zero bytes inside the secret. The copy must be made before the
        // unref, which may free the memory behind the pointer.
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        secret->append(bytes, static_cast<qsizetype>(length));
        secret_value_unref(value);
    }
    freeItems(items);
    return result;
}

Result remove(const QString& service, const QString& account)
{
    ErrorHolder holder;
    const GObjectPtr<SecretService> connection = openService(holder);
    if (!connection)
        return unavailable(holder);
    Attributes attributes(service, account);
    // Asks for all matches, unlike lookup, so that no duplicate stays behind to be found later.
    GList* items = secret_service_search_sync(connection.get(), schema(), attributes.table, SECRET_SEARCH_ALL, nullptr,
                                              &holder.error);
    if (holder.error) {
        freeItems(items);
        return failedWith(holder, SECRET_ERROR_PROTOCOL);
    }
    if (!items)
        return {Status::NotFound, 0};
    Result result{Status::Ok, 0};
    for (GList* node = items; node; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        // The loop stops at the first item that is locked or cannot be deleted. Items deleted
        // before it stay deleted, and the failure tells the caller that something remains.
        if (secret_item_get_locked(item)) {
            result = failed(SECRET_ERROR_IS_LOCKED);
            break;
        }
        if (!secret_item_delete_sync(item, nullptr, &holder.error)) {
            result = failedWith(holder, SECRET_ERROR_PROTOCOL);
            break;
        }
    }
    freeItems(items);
    return result;
}

} // namespace orvane::LoginKeyring
