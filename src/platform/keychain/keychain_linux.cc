// The keychain's Linux face: items live in the Secret Service of the user's D-Bus
// session (a keyring daemon), never in the app's own files, so a secret is not stored
// in the clear. Each item is one secret whose lookup attributes are its class, service,
// account and accessibility.
#include <libsecret/secret.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/keychain/keychain.h"

namespace tv::platform {
namespace {

constexpr const char* kAttrClass = "class";
constexpr const char* kAttrService = "service";
constexpr const char* kAttrAccount = "account";
constexpr const char* kAttrAccessible = "accessible";

const SecretSchema* itemSchema() {
  static const SecretSchema schema = {"org.tessavine.Keychain",
                                      SECRET_SCHEMA_NONE,
                                      {{kAttrClass, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {kAttrService, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {kAttrAccount, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {kAttrAccessible, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  return &schema;
}

struct Unref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using Attributes = std::unique_ptr<GHashTable, Unref>;
using Secret = std::unique_ptr<SecretValue, Unref>;

// Owns its keys and values, so it can outlive the strings it was made from.
Attributes newAttributes() {
  return Attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
}

void put(GHashTable* attributes, const char* name, const std::string& value) {
  g_hash_table_replace(attributes, g_strdup(name), g_strdup(value.c_str()));
}

// Collects a failure; any failure of the service means no keychain is available.
class Status {
 public:
  GError** out() { return &error_; }
  bool failed() const { return error_ != nullptr; }
  ~Status() {
    if (error_)
      g_error_free(error_);
  }

 private:
  GError* error_ = nullptr;
};

class LinuxKeychain final : public Keychain {
 public:
  OSStatus copyMatching(const Dictionary& query, std::optional<Value>* result) override {
    if (result)
      result->reset();
    auto key = KeyOf(query);
    if (!key)
      return kErrSecParam;
    std::lock_guard lock(mutex_);
    Status status;
    Secret secret(secret_password_lookupv_binary_sync(itemSchema(), lookup(*key).get(), nullptr,
                                                      status.out()));
    if (status.failed())
      return kErrSecNotAvailable;
    if (!secret)
      return kErrSecItemNotFound;
    auto it = query.find(kSecReturnData);
    if (result && it != query.end() && it->second.asBool() && *it->second.asBool())
      *result = Value(bytesOf(secret.get()));
    return kErrSecSuccess;
  }

  OSStatus add(const Dictionary& attributes) override {
    auto item = NewItemOf(attributes);
    if (!item)
      return kErrSecParam;
    ItemKey key{kSecClassGenericPassword, item->service, item->account};
    std::lock_guard lock(mutex_);
    Status status;
    Secret existing(secret_password_lookupv_binary_sync(itemSchema(), lookup(key).get(), nullptr,
                                                        status.out()));
    if (status.failed())
      return kErrSecNotAvailable;
    if (existing)
      return kErrSecDuplicateItem;
    Attributes stored = lookup(key);
    put(stored.get(), kAttrAccessible, item->accessible);
    return store(stored.get(), item->data);
  }

  OSStatus update(const Dictionary& query, const Dictionary& changes) override {
    auto key = KeyOf(query);
    if (!key || !ValidChanges(changes))
      return kErrSecParam;
    std::lock_guard lock(mutex_);
    Status status;
    GList* found = secret_password_searchv_sync(
        itemSchema(), lookup(*key).get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                       SECRET_SEARCH_LOAD_SECRETS),
        nullptr, status.out());
    if (status.failed())
      return kErrSecNotAvailable;
    if (!found)
      return kErrSecItemNotFound;
    OSStatus result = kErrSecSuccess;
    for (GList* node = found; node && result == kErrSecSuccess; node = node->next)
      result = rewrite(SECRET_RETRIEVABLE(node->data), changes);
    g_list_free_full(found, g_object_unref);
    return result;
  }

  OSStatus remove(const Dictionary& query) override {
    auto key = KeyOf(query);
    if (!key)
      return kErrSecParam;
    std::lock_guard lock(mutex_);
    Status status;
    bool removed =
        secret_password_clearv_sync(itemSchema(), lookup(*key).get(), nullptr, status.out());
    if (status.failed())
      return kErrSecNotAvailable;
    return removed ? kErrSecSuccess : kErrSecItemNotFound;
  }

 private:
  static Attributes lookup(const ItemKey& key) {
    Attributes attributes = newAttributes();
    put(attributes.get(), kAttrClass, key.itemClass);
    if (key.service)
      put(attributes.get(), kAttrService, *key.service);
    if (key.account)
      put(attributes.get(), kAttrAccount, *key.account);
    return attributes;
  }

  static Data bytesOf(SecretValue* secret) {
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret, &length);
    return Data(bytes, bytes + length);
  }

  static OSStatus store(GHashTable* attributes, const Data& data) {
    Secret value(secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                                  static_cast<gssize>(data.size()), "application/octet-stream"));
    auto text = [&](const char* name) {
      auto* v = static_cast<const char*>(g_hash_table_lookup(attributes, name));
      return std::string(v ? v : "");
    };
    std::string label = "Tessavine " + text(kAttrService) + " " + text(kAttrAccount);
    Status status;
    bool stored =
        secret_password_storev_binary_sync(itemSchema(), attributes, SECRET_COLLECTION_DEFAULT,
                                           label.c_str(), value.get(), nullptr, status.out());
    return stored && !status.failed() ? kErrSecSuccess : kErrSecNotAvailable;
  }

  // Stores the item again with its changed data or accessibility. A new accessibility
  // makes a new attribute set, so the old item is cleared first.
  static OSStatus rewrite(SecretRetrievable* item, const Dictionary& changes) {
    Attributes old(secret_retrievable_get_attributes(item));
    Attributes next = newAttributes();
    for (const char* name : {kAttrClass, kAttrService, kAttrAccount, kAttrAccessible}) {
      if (auto* v = static_cast<const char*>(g_hash_table_lookup(old.get(), name)))
        put(next.get(), name, v);
    }
    Status status;
    Secret current(secret_retrievable_retrieve_secret_sync(item, nullptr, status.out()));
    if (status.failed() || !current)
      return kErrSecNotAvailable;
    Data data = bytesOf(current.get());
    if (auto it = changes.find(kSecValueData); it != changes.end())
      data = *it->second.asData();
    if (auto it = changes.find(kSecAttrAccessible); it != changes.end()) {
      Status cleared;
      secret_password_clearv_sync(itemSchema(), next.get(), nullptr, cleared.out());
      if (cleared.failed())
        return kErrSecNotAvailable;
      put(next.get(), kAttrAccessible, *it->second.asString());
    }
    return store(next.get(), data);
  }

  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<Keychain> Keychain::CreateLinux() {
  return std::make_unique<LinuxKeychain>();
}

}  // namespace tv::platform
