// A durable map from text key to property-list value: one SQLite database file, one row
// per key, so a write costs the same whatever the number of stored keys.
//
// Durability: WAL journal with synchronous=NORMAL. A write returns only after its own
// transaction has committed to the journal, so an answered write survives the process
// being killed at any moment, and the journal and shared-memory files SQLite keeps beside
// the database are taken up by the next open. On a power loss or a system crash the
// database is never left damaged, but the writes of the last moments (those not yet
// flushed to the disk by a checkpoint) may be rolled back: the journal is synced at each
// checkpoint, not at each write. FULL would sync at every write and cost a disk flush
// (milliseconds) per setting; user settings do not warrant that.
//
// Several processes may open the same file: every write is one transaction that touches
// only its own row, so per key the last writer wins and nothing else is lost. A writer
// waits up to kBusyTimeoutMs for another process's transaction to end.
//
// Thread-safe: one connection, used under a mutex.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tv::platform {

class SqliteStore {
 public:
  static constexpr int kBusyTimeoutMs = 10000;

  // Opens `file`, creating it with mode 0600. When the database is new, the dictionary
  // in the first existing file of `legacyFiles` (the JSON archive earlier versions
  // wrote) is imported in the transaction that sets the database up; that file is then
  // renamed with ".imported" and kept. A file that is not a database is moved aside with
  // ".damaged" and reported on stderr, and a new database started. Absent (reported)
  // when no database can be opened at `file`.
  static std::unique_ptr<SqliteStore> Open(
      const std::filesystem::path& file,
      const std::vector<std::filesystem::path>& legacyFiles = {});
  ~SqliteStore();
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  std::optional<Value> get(const std::string& key) const;
  // Every stored key and value, read in one transaction.
  Dictionary all() const;
  // Each returns once its transaction has committed; false (reported on stderr) when it
  // could not, and then nothing changed.
  [[nodiscard]] bool set(const std::string& key, const Value& value);
  [[nodiscard]] bool remove(const std::string& key);

 private:
  SqliteStore(sqlite3* db, std::filesystem::path file);
  bool prepare();
  // Prints what failed and SQLite's reason; returns false for the caller to pass on.
  bool report(const char* what) const;

  const std::filesystem::path file_;
  mutable std::mutex mutex_;
  sqlite3* db_;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* all_ = nullptr;
  sqlite3_stmt* set_ = nullptr;
  sqlite3_stmt* remove_ = nullptr;
};

}  // namespace tv::platform
