/*
 * Implements the Sec* entry points over the current device's Keychain, and the simulated keychain.
 * KeyOf parses a query into an item key in which an absent service or account matches any.
 * NewItemOf and ValidChanges check add attributes and update changes, and a failed check answers
 * kErrSecParam. The simulated face keeps its items in a list under mutex_. Each operation first
 * passes through intercept, which counts it and may return a scripted status or run a scripted
 * step.
 */
#include "platform/keychain/keychain.h"

#include <algorithm>

namespace tv::platform {
namespace {

const std::string* textAt(const Dictionary& d, const char* key) {
  auto it = d.find(key);
  return it == d.end() ? nullptr : it->second.asString();
}

bool asksForData(const Dictionary& query) {
  auto it = query.find(kSecReturnData);
  // True only when the data flag is present, holds a boolean, and that boolean is true. Otherwise
  // a found item reports success without data.
  return it != query.end() && it->second.asBool() && *it->second.asBool();
}

}  // namespace

Keychain& Keychain::shared() {
  return Device::current().get<Keychain>();
}

std::unique_ptr<Keychain> Keychain::Create(Device& device) {
  if (device.face() == Device::Face::kSimulated)
    return std::make_unique<SimKeychain>();
  return CreateLinux();
}

std::optional<Keychain::ItemKey> Keychain::KeyOf(const Dictionary& query) {
  const std::string* itemClass = textAt(query, kSecClass);
  // Only generic passwords are handled; any other class, or none, gives no key.
  if (!itemClass || *itemClass != kSecClassGenericPassword)
    return std::nullopt;
  ItemKey key{*itemClass, {}, {}};
  for (auto [name, field] :
       {std::pair{kSecAttrService, &key.service}, std::pair{kSecAttrAccount, &key.account}}) {
    // An absent attribute leaves its field empty, which matches any. One present but not text
    // rejects the whole query. For example, the class plus service "s" alone matches every account
    // under "s".
    if (!query.contains(name))
      continue;
    const std::string* text = textAt(query, name);
    if (!text)
      return std::nullopt;
    *field = *text;
  }
  return key;
}

std::optional<Keychain::NewItem> Keychain::NewItemOf(const Dictionary& attributes) {
  auto key = KeyOf(attributes);
  auto data = attributes.find(kSecValueData);
  // Unlike a query, a new item needs both service and account, plus data. Accessibility defaults
  // to when-unlocked unless it is given as text.
  if (!key || !key->service || !key->account || data == attributes.end() || !data->second.asData())
    return std::nullopt;
  NewItem item{*key->service, *key->account, *data->second.asData(),
               kSecAttrAccessibleWhenUnlocked};
  if (attributes.contains(kSecAttrAccessible)) {
    const std::string* accessible = textAt(attributes, kSecAttrAccessible);
    if (!accessible)
      return std::nullopt;
    item.accessible = *accessible;
  }
  return item;
}

bool Keychain::ValidChanges(const Dictionary& changes) {
  // Only the data and accessibility keys may change, each with its own kind, and any other key
  // rejects the whole set. An empty set passes.
  return std::all_of(changes.begin(), changes.end(), [](const auto& entry) {
    if (entry.first == kSecValueData)
      return entry.second.asData() != nullptr;
    if (entry.first == kSecAttrAccessible)
      return entry.second.asString() != nullptr;
    return false;
  });
}

OSStatus SecItemCopyMatching(const Dictionary& query, std::optional<Value>* result) {
  return Keychain::shared().copyMatching(query, result);
}

OSStatus SecItemAdd(const Dictionary& attributes, std::optional<Value>* result) {
  // Always cleared, because this face never returns the added item.
  if (result)
    result->reset();
  return Keychain::shared().add(attributes);
}

OSStatus SecItemUpdate(const Dictionary& query, const Dictionary& changes) {
  return Keychain::shared().update(query, changes);
}

OSStatus SecItemDelete(const Dictionary& query) {
  return Keychain::shared().remove(query);
}

// Simulated face.

bool SimKeychain::Matches(const ItemKey& key, const Item& item) {
  return (!key.service || *key.service == item.service) &&
         (!key.account || *key.account == item.account);
}

// Every call is counted, whether or not it fails. The first scripted failure queued for the
// operation wins and is used up, leaving any pending step for a later call. Otherwise the first
// step queued for the operation is taken out.
std::optional<OSStatus> SimKeychain::intercept(Operation operation) {
  std::function<void()> step;
  {
    std::lock_guard lock(mutex_);
    ++counts_[static_cast<int>(operation)];
    auto failure = std::find_if(failures_.begin(), failures_.end(),
                                [&](const auto& f) { return f.first == operation; });
    if (failure != failures_.end()) {
      OSStatus status = failure->second;
      failures_.erase(failure);
      return status;
    }
    auto pending = std::find_if(steps_.begin(), steps_.end(),
                                [&](const auto& s) { return s.first == operation; });
    if (pending != steps_.end()) {
      step = std::move(pending->second);
      steps_.erase(pending);
    }
  }
  // The step runs after the lock is released, so it may call back into this keychain without
  // blocking on the non-recursive mutex.
  if (step)
    step();
  return std::nullopt;
}

OSStatus SimKeychain::copyMatching(const Dictionary& query, std::optional<Value>* result) {
  // Cleared first, so no failing path leaves a stale result.
  if (result)
    result->reset();
  if (auto scripted = intercept(Operation::kCopy))
    return *scripted;
  auto key = KeyOf(query);
  if (!key)
    return kErrSecParam;
  std::lock_guard lock(mutex_);
  // Only the first matching item answers.
  auto it = std::find_if(items_.begin(), items_.end(),
                         [&](const Item& item) { return Matches(*key, item); });
  if (it == items_.end())
    return kErrSecItemNotFound;
  if (result && asksForData(query))
    *result = Value(it->data);
  return kErrSecSuccess;
}

OSStatus SimKeychain::add(const Dictionary& attributes) {
  if (auto scripted = intercept(Operation::kAdd))
    return *scripted;
  auto item = NewItemOf(attributes);
  if (!item)
    return kErrSecParam;
  std::lock_guard lock(mutex_);
  ItemKey key{kSecClassGenericPassword, item->service, item->account};
  // Both service and account are set here, so this tests for an item with the exact same pair.
  if (std::any_of(items_.begin(), items_.end(), [&](const Item& i) { return Matches(key, i); }))
    return kErrSecDuplicateItem;
  items_.push_back(std::move(*item));
  return kErrSecSuccess;
}

OSStatus SimKeychain::update(const Dictionary& query, const Dictionary& changes) {
  if (auto scripted = intercept(Operation::kUpdate))
    return *scripted;
  auto key = KeyOf(query);
  if (!key || !ValidChanges(changes))
    return kErrSecParam;
  std::lock_guard lock(mutex_);
  bool found = false;
  // Every matching item is updated, not just the first. ValidChanges has already checked the kinds
  // dereferenced below.
  for (Item& item : items_) {
    if (!Matches(*key, item))
      continue;
    found = true;
    if (auto it = changes.find(kSecValueData); it != changes.end())
      item.data = *it->second.asData();
    if (auto it = changes.find(kSecAttrAccessible); it != changes.end())
      item.accessible = *it->second.asString();
  }
  return found ? kErrSecSuccess : kErrSecItemNotFound;
}

OSStatus SimKeychain::remove(const Dictionary& query) {
  if (auto scripted = intercept(Operation::kDelete))
    return *scripted;
  auto key = KeyOf(query);
  if (!key)
    return kErrSecParam;
  std::lock_guard lock(mutex_);
  // erase_if returns how many items were removed, so zero means nothing matched.
  auto removed = std::erase_if(items_, [&](const Item& item) { return Matches(*key, item); });
  return removed ? kErrSecSuccess : kErrSecItemNotFound;
}

void SimKeychain::failNext(Operation operation, OSStatus status) {
  std::lock_guard lock(mutex_);
  failures_.emplace_back(operation, status);
}

void SimKeychain::beforeNext(Operation operation, std::function<void()> step) {
  std::lock_guard lock(mutex_);
  steps_.emplace_back(operation, std::move(step));
}

std::vector<SimKeychain::Item> SimKeychain::items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

std::optional<SimKeychain::Item> SimKeychain::item(const std::string& service,
                                                   const std::string& account) const {
  std::lock_guard lock(mutex_);
  for (const Item& item : items_)
    if (item.service == service && item.account == account)
      return item;
  return std::nullopt;
}

int SimKeychain::count(Operation operation) const {
  std::lock_guard lock(mutex_);
  // counts_ is indexed by the operation's underlying value.
  return counts_[static_cast<int>(operation)];
}

}  // namespace tv::platform
