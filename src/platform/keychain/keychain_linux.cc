// The keychain's Linux face: items live in the Secret Service of the user's D-Bus
// session (a keyring daemon), never in the app's own files, so a secret is not stored
// in the clear. Each item is one secret whose lookup attributes are its class, service,
// account and accessibility.
//
// The service may be absent, locked behind an unlock prompt, or not answering at all.
// So the Secret Service calls run on a thread of the keychain's own, one operation at a
// time, and the caller waits for at most the bound: past it the operation is cancelled
// and answers kErrSecNotAvailable, and the call queue goes on with the next call. Not
// every step inside libsecret heeds the cancellation (a call to a silent service can
// sit out the D-Bus timeout), so a thread that overran is left to finish alone and the
// next operation gets a new one.
#include <libsecret/secret.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/text.h"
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

// Why the Secret Service could not do what was asked, in the user's terms. Only the
// error's own text follows it: no attribute, label or secret is ever printed.
const char* reasonOf(const GError* error) {
  if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
    return "the keyring is locked";
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_AUTH_FAILED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED))
    return "the Secret Service refused";
  if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR)
    return "no Secret Service (no session bus, or no keyring daemon on it)";
  return "the Secret Service failed";
}

// Collects a failure; any failure of the service means no keychain is available, and
// its reason is printed on stderr.
class Status {
 public:
  GError** out() { return &error_; }
  bool failed() const { return error_ != nullptr; }
  ~Status() {
    if (!error_)
      return;
    // A cancelled call was given up by its caller, which has said why.
    if (!g_error_matches(error_, G_IO_ERROR, G_IO_ERROR_CANCELLED))
      std::fprintf(stderr, "tessavine: keychain: %s: %s\n", reasonOf(error_),
                   BoundedForLog(error_->message).c_str());
    g_error_free(error_);
  }

 private:
  GError* error_ = nullptr;
};

// The cancellable of the operation running on the keychain's thread.
thread_local GCancellable* tCancellable = nullptr;

// A thread that runs posted work in order, detached: nothing ever waits for it to end,
// since it may be stuck in a call to the service. It ends after its current work once
// stopped (or once the process ends).
class Worker {
 public:
  Worker() : shared_(std::make_shared<Shared>()) {
    std::thread([shared = shared_] { Run(*shared); }).detach();
  }
  ~Worker() {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->stopping = true;
    }
    shared_->wake.notify_all();
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void post(std::function<void()> work) {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->queue.push_back(std::move(work));
    }
    shared_->wake.notify_all();
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
  };

  static void Run(Shared& shared) {
    std::unique_lock lock(shared.mutex);
    while (true) {
      shared.wake.wait(lock, [&] { return shared.stopping || !shared.queue.empty(); });
      if (shared.stopping)
        return;
      auto work = std::move(shared.queue.front());
      shared.queue.pop_front();
      lock.unlock();
      work();
      work = nullptr;
      lock.lock();
    }
  }

  std::shared_ptr<Shared> shared_;
};

class LinuxKeychain final : public Keychain {
 public:
  explicit LinuxKeychain(std::chrono::milliseconds bound) : bound_(bound) {}

  OSStatus copyMatching(const Dictionary& query, std::optional<Value>* result) override {
    auto job = std::make_shared<Job>();
    OSStatus status = bounded(job, [job, query] { return copyMatchingNow(query, &job->result); });
    if (result)
      *result = status == kErrSecSuccess ? std::move(job->result) : std::nullopt;
    return status;
  }
  OSStatus add(const Dictionary& attributes) override {
    return bounded(std::make_shared<Job>(), [attributes] { return addNow(attributes); });
  }
  OSStatus update(const Dictionary& query, const Dictionary& changes) override {
    return bounded(std::make_shared<Job>(), [query, changes] { return updateNow(query, changes); });
  }
  OSStatus remove(const Dictionary& query) override {
    return bounded(std::make_shared<Job>(), [query] { return removeNow(query); });
  }

 private:
  // One operation handed to the keychain's thread, shared by the waiting caller and
  // that thread, so whichever finishes last frees it. The operation owns copies of its
  // inputs and writes its outputs here, so a caller that gave up leaves nothing behind
  // for it to touch.
  struct Job {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    OSStatus status = kErrSecNotAvailable;
    std::optional<Value> result;
    GCancellable* cancellable = g_cancellable_new();
    ~Job() { g_object_unref(cancellable); }
  };

  // Runs `operation` on the keychain's thread and waits for it up to the bound; past
  // it the operation is cancelled (the Secret Service calls that heed it return at once)
  // and the caller is answered kErrSecNotAvailable.
  OSStatus bounded(std::shared_ptr<Job> job, std::function<OSStatus()> operation) {
    std::unique_lock workerLock(workerMutex_);
    if (!worker_)
      worker_ = std::make_unique<Worker>();
    worker_->post([job, operation = std::move(operation)] {
      if (g_cancellable_is_cancelled(job->cancellable))
        return;  // the caller gave up while this waited behind a slow one
      tCancellable = job->cancellable;
      OSStatus status = operation();
      tCancellable = nullptr;
      std::lock_guard lock(job->mutex);
      job->status = status;
      job->finished = true;
      job->done.notify_all();
    });
    workerLock.unlock();
    std::unique_lock lock(job->mutex);
    if (job->done.wait_for(lock, bound_, [&] { return job->finished; }))
      return job->status;
    g_cancellable_cancel(job->cancellable);
    lock.unlock();
    {
      // The thread may stay stuck in the service: later operations get a new one.
      std::lock_guard replace(workerMutex_);
      worker_.reset();
    }
    std::fprintf(stderr,
                 "tessavine: keychain: no answer from the Secret Service within %lld ms (a "
                 "locked keyring waiting for its password, or a service that does not "
                 "answer)\n",
                 static_cast<long long>(bound_.count()));
    return kErrSecNotAvailable;
  }
  static OSStatus copyMatchingNow(const Dictionary& query, std::optional<Value>* result) {
    result->reset();
    auto key = KeyOf(query);
    if (!key)
      return kErrSecParam;
    Status status;
    Secret secret(secret_password_lookupv_binary_sync(itemSchema(), lookup(*key).get(), nullptr,
                                                      status.out()));
    if (status.failed())
      return kErrSecNotAvailable;
    if (!secret)
      return kErrSecItemNotFound;
    auto it = query.find(kSecReturnData);
    if (it != query.end() && it->second.asBool() && *it->second.asBool())
      *result = Value(bytesOf(secret.get()));
    return kErrSecSuccess;
  }

  static OSStatus addNow(const Dictionary& attributes) {
    auto item = NewItemOf(attributes);
    if (!item)
      return kErrSecParam;
    ItemKey key{kSecClassGenericPassword, item->service, item->account};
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

  static OSStatus updateNow(const Dictionary& query, const Dictionary& changes) {
    auto key = KeyOf(query);
    if (!key || !ValidChanges(changes))
      return kErrSecParam;
    Status status;
    GList* found = secret_password_searchv_sync(
        itemSchema(), lookup(*key).get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                       SECRET_SEARCH_LOAD_SECRETS),
        tCancellable, status.out());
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

  static OSStatus removeNow(const Dictionary& query) {
    auto key = KeyOf(query);
    if (!key)
      return kErrSecParam;
    Status status;
    bool removed =
        secret_password_clearv_sync(itemSchema(), lookup(*key).get(), tCancellable, status.out());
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

  // The caller of this operation stopped waiting and was answered kErrSecNotAvailable:
  // from then on the operation changes nothing more, so that answer stays true as far
  // as this process can make it.
  static bool givenUp() { return tCancellable && g_cancellable_is_cancelled(tCancellable); }

  static OSStatus store(GHashTable* attributes, const Data& data) {
    if (givenUp())
      return kErrSecNotAvailable;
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
                                           label.c_str(), value.get(), tCancellable, status.out());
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
    Secret current(secret_retrievable_retrieve_secret_sync(item, tCancellable, status.out()));
    if (status.failed() || !current)
      return kErrSecNotAvailable;
    Data data = bytesOf(current.get());
    if (auto it = changes.find(kSecValueData); it != changes.end())
      data = *it->second.asData();
    if (auto it = changes.find(kSecAttrAccessible); it != changes.end()) {
      if (givenUp())
        return kErrSecNotAvailable;
      Status cleared;
      secret_password_clearv_sync(itemSchema(), next.get(), tCancellable, cleared.out());
      if (cleared.failed())
        return kErrSecNotAvailable;
      put(next.get(), kAttrAccessible, *it->second.asString());
    }
    return store(next.get(), data);
  }

  const std::chrono::milliseconds bound_;
  std::mutex workerMutex_;
  std::unique_ptr<Worker> worker_;  // made on first use, replaced after an overrun
};

}  // namespace

std::unique_ptr<Keychain> Keychain::CreateLinux(std::chrono::milliseconds bound) {
  return std::make_unique<LinuxKeychain>(bound);
}

}  // namespace tv::platform
