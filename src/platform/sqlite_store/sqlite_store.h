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
#include <set>
#include <string>
#include <vector>

#include "platform/core/value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tv::platform {

class SqliteStore {
 public:
  static constexpr int kBusyTimeoutMs = 10000;

  // What Open checks before the store is used.
  enum class Check {
    // Every page is read and checked (PRAGMA quick_check): a file cut short or with
    // pages overwritten is found here rather than answering part of its keys.
    kEveryPage,
    // Only the header: for measuring what the page check costs, and for opening a
    // damaged file on purpose.
    kHeaderOnly,
  };

  // Opens `file`, creating it with mode 0600. When the database is new, the dictionary
  // in the first existing file of `legacyFiles` (the JSON archive earlier versions
  // wrote) is imported in the transaction that sets the database up; that file is then
  // renamed with ".imported" and kept. A file that is not a sound database (its content,
  // or not a regular file: a folder, a FIFO) is moved aside with ".damaged" (its journal
  // too) and reported on stderr, and a new database started; it is never opened in a
  // way that could block. A file that can be read but not written (its mode, a
  // read-only file system, a full disk) opens read-only: reads answer what it holds and
  // writes fail. Absent (reported, with the reason) when no database can be opened at
  // `file`: one that cannot be read for a reason other than its content (permission
  // denied, another owner) is left where it is.
  static std::unique_ptr<SqliteStore> Open(
      const std::filesystem::path& file,
      const std::vector<std::filesystem::path>& legacyFiles = {},
      Check check = Check::kEveryPage);
  ~SqliteStore();
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  // Every call below fails (false or absent, reported on stderr) when the database
  // cannot be read or written. Once one has found the database damaged, every later
  // call fails too, so nothing more goes into a file that the next Open moves aside.
  //
  // A row whose value cannot be decoded (not JSON, not UTF-8, a page of zeroes under
  // it) fails the read that meets it, and stderr names the key once. Its raw bytes are
  // then kept aside in the table `damaged_entries` of the same file (in memory only when
  // the file is read-only), so the other keys read again, while a read of that key keeps
  // failing until it is set or removed.

  // Sets `value` to what is stored under `key` (absent when nothing is).
  [[nodiscard]] bool get(const std::string& key, std::optional<Value>* value) const;
  // Every stored key and value, read in one transaction.
  std::optional<Dictionary> all() const;
  // The keys whose value was set aside as undecodable and not set or removed since.
  std::optional<std::set<std::string>> damagedKeys() const;
  // Each returns once its transaction has committed; when it could not, nothing changed.
  [[nodiscard]] bool set(const std::string& key, const Value& value);
  [[nodiscard]] bool remove(const std::string& key);

  bool readOnly() const { return readOnly_; }

 private:
  SqliteStore(sqlite3* db, std::filesystem::path file, bool readOnly);
  bool prepare(bool withDamagedTable);
  // Reports the undecodable row under `key` (once) and keeps its bytes aside.
  void setRowAside(const std::string& key, const char* why) const;
  // Whether `key` names a value set aside as undecodable; false when that cannot be told.
  bool setAside(const std::string& key) const;
  // Steps `statement` once; on an error, prints what failed and SQLite's reason and
  // notes a damaged database.
  int step(sqlite3_stmt* statement, const char* what) const;
  // True (reported, noted) when a row read by `statement` holds a null, which the
  // schema forbids.
  bool damagedRow(sqlite3_stmt* statement) const;
  // Prints what failed and SQLite's reason; returns false for the caller to pass on.
  bool report(const char* what) const;
  // False (reported) once the database was found damaged.
  bool usable() const;

  const std::filesystem::path file_;
  mutable std::mutex mutex_;
  sqlite3* db_;
  const bool readOnly_;
  mutable bool damaged_ = false;  // guarded by mutex_
  // Undecodable keys already named on stderr, and those set aside in memory because the
  // file is read-only; guarded by mutex_.
  mutable std::set<std::string> reported_;
  mutable std::set<std::string> asideInMemory_;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* all_ = nullptr;
  sqlite3_stmt* set_ = nullptr;
  sqlite3_stmt* remove_ = nullptr;
  // Absent in a read-only file of the first schema, which has no table of damaged rows.
  sqlite3_stmt* isAside_ = nullptr;
  sqlite3_stmt* allAside_ = nullptr;
  sqlite3_stmt* removeAside_ = nullptr;
};

}  // namespace tv::platform
