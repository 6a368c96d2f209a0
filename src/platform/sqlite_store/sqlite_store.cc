#include "platform/sqlite_store/sqlite_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/core/text.h"
#include "platform/core/value_archive.h"

namespace tv::platform {
namespace {

namespace fs = std::filesystem;

constexpr char kHeader[] = "SQLite format 3";  // with its terminating zero: 16 bytes
// 2: undecodable rows are kept aside in damaged_entries.
constexpr int kSchemaVersion = 2;

// What lies at a store's path, found without opening anything in a way that could block
// (a FIFO in the store's place would hold the call queue in open() or read()).
struct Probe {
  enum Kind {
    kAbsent,
    kDatabase,    // a regular file, empty or starting with SQLite's header
    kForeign,     // a regular file holding something else
    kNotRegular,  // a folder, a FIFO, a socket, a device
    kUnreadable,  // cannot be read for a reason other than its content
  };
  Kind kind = kAbsent;
  int error = 0;          // kUnreadable: why; kDatabase: why it cannot be written (0: it can)
  const char* what = "";  // kNotRegular: what it is
};

const char* kindOfFile(mode_t mode) {
  if (S_ISDIR(mode))
    return "a folder";
  if (S_ISFIFO(mode))
    return "a FIFO";
  if (S_ISSOCK(mode))
    return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode))
    return "a device";
  return "not a regular file";
}

// `header`: an empty file is a database SQLite has not written yet; any other file must
// start with SQLite's header, or SQLite would treat a short foreign file as empty and
// overwrite it.
Probe probe(const fs::path& file, bool header) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0)
    return errno == ENOENT ? Probe{} : Probe{Probe::kUnreadable, errno};
  if (!S_ISREG(st.st_mode))
    return {Probe::kNotRegular, 0, kindOfFile(st.st_mode)};
  // Non-blocking, and checked again once open: the file may have been replaced meanwhile.
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOENT ? Probe{} : Probe{Probe::kUnreadable, errno};
  Probe found{Probe::kDatabase};
  char head[sizeof kHeader] = {};
  if (::fstat(fd, &st) != 0) {
    found = {Probe::kUnreadable, errno};
  } else if (!S_ISREG(st.st_mode)) {
    found = {Probe::kNotRegular, 0, kindOfFile(st.st_mode)};
  } else if (header && st.st_size > 0) {
    ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n < 0)
      found = {Probe::kUnreadable, errno};
    else if (n != sizeof head || std::memcmp(head, kHeader, sizeof head) != 0)
      found = {Probe::kForeign};
  }
  ::close(fd);
  if (found.kind == Probe::kDatabase) {
    int rw = ::open(file.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    found.error = rw < 0 ? errno : 0;
    if (rw >= 0)
      ::close(rw);
  }
  return found;
}

// A store that cannot be used at all: its callers' reads and writes fail.
std::nullptr_t unusable(const fs::path& file, const std::string& why) {
  std::fprintf(stderr,
               "tessavine: cannot open %s: %s; it is left as it is, and reading or changing "
               "what it holds fails\n",
               BoundedForLog(file.string()).c_str(), BoundedForLog(why).c_str());
  return nullptr;
}

// SQLite's URI for `file` with `query`: the characters a URI gives a meaning are escaped.
std::string uriOf(const fs::path& file, const char* query) {
  std::string uri = "file:";
  for (unsigned char c : file.string()) {
    if (c == '%' || c == '?' || c == '#' || c <= ' ' || c >= 0x7f) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    } else {
      uri += static_cast<char>(c);
    }
  }
  return uri + "?" + query;
}

bool isDamage(int code) {
  code &= 0xff;
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

fs::path companionOf(const fs::path& file, const char* suffix) {
  fs::path other = file;
  other += suffix;
  return other;
}

// False when `file` could not be moved.
bool moveDamagedAside(const fs::path& file, std::string_view why, bool withCompanions = true) {
  auto aside = MoveAside(file, ".damaged");
  for (const char* companion : {"-wal", "-shm"}) {
    fs::path other = companionOf(file, companion);
    struct stat st;
    if (withCompanions && ::lstat(other.c_str(), &st) == 0)
      (void)MoveAside(other, ".damaged");
  }
  std::fprintf(stderr, "tessavine: %s is unreadable (%s); moved to %s\n",
               BoundedForLog(file.string()).c_str(), BoundedForLog(why).c_str(),
               aside ? BoundedForLog(aside->string()).c_str() : "nowhere (rename failed)");
  return aside.has_value();
}

// Reads and checks every page. False when the check could not run; otherwise `damage`
// is empty for a sound database, or says what is wrong with it.
bool checkPages(sqlite3* db, std::string* damage) {
  damage->clear();
  sqlite3_stmt* statement = nullptr;
  // One problem is enough to know; the rest of the pages are still read when all is well.
  int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &statement, nullptr);
  if (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    std::string_view first = text ? text : "no answer";
    constexpr std::string_view kBanner = "*** in database main ***\n";
    if (first.starts_with(kBanner))
      first.remove_prefix(kBanner.size());
    if (first != "ok")
      *damage = "malformed: " + std::string(first.substr(0, first.find('\n')));
    rc = SQLITE_OK;
  } else if (isDamage(rc)) {
    *damage = sqlite3_errmsg(db);
    rc = SQLITE_OK;
  }
  sqlite3_finalize(statement);
  return rc == SQLITE_OK;
}

// The file exists and is the user's alone before SQLite opens it; its journal and
// shared-memory files take the same mode.
bool createPrivate(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0)
    return false;
  bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
  ::close(fd);
  return ok;
}

std::optional<std::string> encode(const Value& value) {
  try {
    return ArchiveValue(value).dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // text that is not UTF-8
  }
}

// Absent, with `why` set, for bytes this store did not write: JSON text is UTF-8, so a
// flipped bit or a page of zeroes under the value fails here.
std::optional<Value> decode(const unsigned char* text, int size, const char** why) {
  *why = "not valid JSON text";
  if (!text)
    return std::nullopt;
  auto parsed = nlohmann::json::parse(text, text + size, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded())
    return std::nullopt;
  auto value = UnarchiveValue(parsed);
  if (!value)
    *why = "not a value this store writes";
  return value;
}

std::string columnBytes(sqlite3_stmt* statement, int column) {
  auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
  return bytes ? std::string(bytes, sqlite3_column_bytes(statement, column)) : std::string();
}

void bindKey(sqlite3_stmt* statement, const std::string& key) {
  sqlite3_bind_blob(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
}

// Resets `statement` when the scope ends, so it holds no read lock between calls.
class Reset {
 public:
  explicit Reset(sqlite3_stmt* statement) : statement_(statement) {}
  ~Reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }

 private:
  sqlite3_stmt* statement_;
};

int userVersion(sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  int version = -1;
  if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW)
    version = sqlite3_column_int(statement, 0);
  sqlite3_finalize(statement);
  return version;
}

bool exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Switching a new database to WAL needs a lock that SQLite does not wait for, so a second
// process opening the same new file at the same moment is retried within the busy bound.
bool execWaitingForLocks(sqlite3* db, const char* sql) {
  for (int waited = 0;; waited += 5) {
    if (exec(db, sql))
      return true;
    int code = sqlite3_errcode(db) & 0xff;
    if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || waited >= SqliteStore::kBusyTimeoutMs)
      return false;
    sqlite3_sleep(5);
  }
}

// Sets the schema up once, importing `legacy` in the same transaction. True with
// `imported` set when this call did the import.
bool setUp(sqlite3* db, const std::optional<Value>& legacy, bool* imported) {
  *imported = false;
  if (!exec(db, "BEGIN IMMEDIATE"))
    return false;
  int version = userVersion(db);
  bool ok = version >= 0;
  if (ok && version < kSchemaVersion) {
    // A value set again, by this version or an earlier one, is readable again.
    ok = exec(db,
              "CREATE TABLE IF NOT EXISTS entries (key BLOB PRIMARY KEY NOT NULL, "
              "value TEXT NOT NULL) WITHOUT ROWID;"
              "CREATE TABLE IF NOT EXISTS damaged_entries (key BLOB PRIMARY KEY NOT NULL, "
              "value BLOB) WITHOUT ROWID;"
              "CREATE TRIGGER IF NOT EXISTS set_again AFTER INSERT ON entries BEGIN "
              "DELETE FROM damaged_entries WHERE key = NEW.key; END");
    if (ok && version == 0 && legacy && legacy->asDictionary()) {
      sqlite3_stmt* insert = nullptr;
      ok = sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO entries (key, value) VALUES (?, ?)", -1,
                              &insert, nullptr) == SQLITE_OK;
      for (const auto& [key, value] : *legacy->asDictionary()) {
        auto text = encode(value);
        if (!ok || !text)
          continue;
        bindKey(insert, key);
        sqlite3_bind_text(insert, 2, text->data(), static_cast<int>(text->size()),
                          SQLITE_TRANSIENT);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
      }
      sqlite3_finalize(insert);
      *imported = ok;
    }
    ok = ok && exec(db, ("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
  }
  if (ok && exec(db, "COMMIT"))
    return true;
  exec(db, "ROLLBACK");
  *imported = false;
  return false;
}

}  // namespace

std::unique_ptr<SqliteStore> SqliteStore::Open(const fs::path& file,
                                               const std::vector<fs::path>& legacyFiles,
                                               Check check) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    Probe found = probe(file, /*header=*/true);
    if (found.kind == Probe::kNotRegular || found.kind == Probe::kForeign) {
      std::string why = found.kind == Probe::kForeign
                            ? std::string("not an SQLite database")
                            : std::string("not a regular file but ") + found.what;
      if (!moveDamagedAside(file, why))
        return unusable(file, why + ", and it cannot be moved aside");
      found = Probe{};
    }
    if (found.kind == Probe::kUnreadable)
      return unusable(file, std::strerror(found.error));
    // SQLite's own files beside it must not block either.
    for (const char* companion : {"-wal", "-shm"}) {
      fs::path other = companionOf(file, companion);
      Probe beside = probe(other, /*header=*/false);
      if (beside.kind == Probe::kNotRegular &&
          !moveDamagedAside(other, std::string("not a regular file but ") + beside.what, false))
        return unusable(file, other.string() + " is not a regular file");
    }
    if (found.kind == Probe::kAbsent && !createPrivate(file)) {
      std::fprintf(stderr,
                   "tessavine: cannot create %s: %s; storing there, and reading it, fails\n",
                   BoundedForLog(file.string()).c_str(), std::strerror(errno));
      return nullptr;
    }

    std::unique_ptr<SqliteStore> store;
    std::string readOnlyBecause = found.error ? std::strerror(found.error) : "";
    if (readOnlyBecause.empty()) {
      sqlite3* db = nullptr;
      int rc = sqlite3_open_v2(file.c_str(), &db,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                               nullptr);
      store.reset(new SqliteStore(db, file, false));
      if (rc != SQLITE_OK) {
        readOnlyBecause = db ? sqlite3_errmsg(db) : "out of memory";
      } else {
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        sqlite3_extended_result_codes(db, 1);
        if (!execWaitingForLocks(db, "PRAGMA journal_mode = WAL")) {
          if (attempt == 0 && isDamage(sqlite3_errcode(db))) {
            std::string why = sqlite3_errmsg(db);
            store.reset();
            if (!moveDamagedAside(file, why))
              return unusable(file, why + ", and it cannot be moved aside");
            continue;
          }
          readOnlyBecause = sqlite3_errmsg(db);
        } else if (!exec(db, "PRAGMA synchronous = NORMAL") ||
                   !exec(db, "PRAGMA cache_size = -32768")) {
          readOnlyBecause = sqlite3_errmsg(db);
        }
      }
      if (!readOnlyBecause.empty())
        store.reset();
    }
    if (!store) {
      // Read-only. SQLite reads a WAL database only where it can open (or make) the
      // files beside it; where it cannot (a read-only file system after a clean stop,
      // with none left) the file is read as unchanging, which is sound only when no
      // journal holds newer pages than it.
      fs::path wal = companionOf(file, "-wal");
      std::error_code ec;
      bool journal = fs::exists(wal, ec) && fs::file_size(wal, ec) > 0;
      for (const char* query : {"mode=ro", "mode=ro&immutable=1"}) {
        if (store || (journal && std::strstr(query, "immutable")))
          continue;
        sqlite3* db = nullptr;
        int rc =
            sqlite3_open_v2(uriOf(file, query).c_str(), &db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
        std::unique_ptr<SqliteStore> candidate(new SqliteStore(db, file, true));
        if (rc == SQLITE_OK) {
          sqlite3_busy_timeout(db, kBusyTimeoutMs);
          sqlite3_extended_result_codes(db, 1);
          if (userVersion(db) >= 0 || isDamage(sqlite3_errcode(db)))
            store = std::move(candidate);
        }
      }
      if (!store)
        return unusable(file, readOnlyBecause);
      std::fprintf(stderr,
                   "tessavine: %s cannot be written (%s): what it holds is read, and changing "
                   "it fails\n",
                   BoundedForLog(file.string()).c_str(), BoundedForLog(readOnlyBecause).c_str());
    }
    sqlite3* db = store->db_;

    // After the journal is taken up, so what it holds is checked too.
    if (check == Check::kEveryPage) {
      std::string damage;
      if (!checkPages(db, &damage)) {
        store->report("check");
        return nullptr;
      }
      if (!damage.empty()) {
        store.reset();
        if (!moveDamagedAside(file, damage))
          return unusable(file, damage + ", and it cannot be moved aside");
        if (attempt == 0)
          continue;
        return nullptr;
      }
    }

    int version = userVersion(db);
    if (version < 0) {
      store->report("read");
      return nullptr;
    }
    if (store->readOnly_) {
      if (version < 1)
        return unusable(file, "it cannot be written and holds no store yet");
      if (!store->prepare(version >= kSchemaVersion)) {
        store->report("prepare");
        return nullptr;
      }
      return store;
    }

    std::optional<fs::path> legacyFile;
    std::optional<Value> legacy;
    if (version == 0) {
      for (const auto& candidate : legacyFiles) {
        Probe earlier = probe(candidate, /*header=*/false);
        if (earlier.kind == Probe::kAbsent)
          continue;
        // Not set up yet, so a later start imports what cannot be read now.
        if (earlier.kind == Probe::kUnreadable)
          return unusable(
              file, "cannot read " + candidate.string() + ": " + std::strerror(earlier.error));
        if (earlier.kind == Probe::kNotRegular) {
          moveDamagedAside(candidate, std::string("not a regular file but ") + earlier.what, false);
          continue;
        }
        legacyFile = candidate;
        legacy = ReadArchive(candidate);
        break;
      }
    }
    bool imported = false;
    if (!setUp(db, legacy, &imported)) {
      store->report("set up");
      return nullptr;
    }
    if (imported) {
      // Kept, never deleted: what an earlier version wrote can still be read by hand.
      if (auto aside = MoveAside(*legacyFile, ".imported"))
        ::chmod(aside->c_str(), S_IRUSR | S_IWUSR);
    }
    if (!store->prepare(true)) {
      store->report("prepare");
      return nullptr;
    }
    return store;
  }
  return nullptr;
}

SqliteStore::SqliteStore(sqlite3* db, fs::path file, bool readOnly)
    : file_(std::move(file)), db_(db), readOnly_(readOnly) {}

SqliteStore::~SqliteStore() {
  for (sqlite3_stmt* statement : {get_, all_, set_, remove_, isAside_, allAside_, removeAside_})
    sqlite3_finalize(statement);
  sqlite3_close(db_);
}

bool SqliteStore::prepare(bool withDamagedTable) {
  auto make = [&](const char* sql, sqlite3_stmt** out) {
    return sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, out, nullptr) == SQLITE_OK;
  };
  return make("SELECT value FROM entries WHERE key = ?", &get_) &&
         make("SELECT key, value FROM entries", &all_) &&
         make("INSERT OR REPLACE INTO entries (key, value) VALUES (?, ?)", &set_) &&
         make("DELETE FROM entries WHERE key = ?", &remove_) &&
         (!withDamagedTable || (make("SELECT 1 FROM damaged_entries WHERE key = ?", &isAside_) &&
                                make("SELECT key FROM damaged_entries", &allAside_) &&
                                make("DELETE FROM damaged_entries WHERE key = ?", &removeAside_)));
}

void SqliteStore::setRowAside(const std::string& key, const char* why) const {
  // The bytes move as they are, in one transaction; where they cannot (a read-only or
  // full file) the key is remembered here instead, for as long as the store is open.
  bool kept = false;
  if (!readOnly_ && removeAside_ && exec(db_, "BEGIN IMMEDIATE")) {
    sqlite3_stmt* copy = nullptr;
    sqlite3_stmt* drop = nullptr;
    kept = sqlite3_prepare_v2(db_,
                              "INSERT OR REPLACE INTO damaged_entries (key, value) "
                              "SELECT key, CAST(value AS BLOB) FROM entries WHERE key = ?",
                              -1, &copy, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(db_, "DELETE FROM entries WHERE key = ?", -1, &drop, nullptr) ==
               SQLITE_OK;
    if (kept) {
      bindKey(copy, key);
      bindKey(drop, key);
      kept = sqlite3_step(copy) == SQLITE_DONE && sqlite3_step(drop) == SQLITE_DONE;
    }
    sqlite3_finalize(copy);
    sqlite3_finalize(drop);
    kept = kept && exec(db_, "COMMIT");
    if (!kept)
      exec(db_, "ROLLBACK");
  }
  if (!kept)
    asideInMemory_.insert(key);
  if (!reported_.insert(key).second)
    return;
  std::fprintf(stderr,
               "tessavine: %s: the value of \"%s\" cannot be read (%s); %s, and reading that key "
               "fails until it is set or removed\n",
               BoundedForLog(file_.string()).c_str(), BoundedForLog(key).c_str(), why,
               kept ? "its bytes are kept in the table damaged_entries" : "it is left as it is");
}

bool SqliteStore::setAside(const std::string& key) const {
  if (asideInMemory_.contains(key))
    return true;
  if (!isAside_)
    return false;
  Reset reset(isAside_);
  bindKey(isAside_, key);
  return step(isAside_, "read") == SQLITE_ROW;
}

bool SqliteStore::report(const char* what) const {
  std::fprintf(stderr, "tessavine: %s: cannot %s: %s\n", BoundedForLog(file_.string()).c_str(),
               what, db_ ? sqlite3_errmsg(db_) : "out of memory");
  return false;
}

int SqliteStore::step(sqlite3_stmt* statement, const char* what) const {
  int rc = sqlite3_step(statement);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    report(what);
    damaged_ = damaged_ || isDamage(rc);
  }
  return rc;
}

bool SqliteStore::damagedRow(sqlite3_stmt* statement) const {
  // The schema allows no null: one here is a damaged page read as zeroes.
  for (int column = 0; column < sqlite3_column_count(statement); ++column) {
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
      std::fprintf(stderr, "tessavine: %s: cannot read: a row is damaged\n",
                   BoundedForLog(file_.string()).c_str());
      damaged_ = true;
      return true;
    }
  }
  return false;
}

bool SqliteStore::usable() const {
  if (damaged_)
    std::fprintf(stderr, "tessavine: %s is damaged; it is moved aside when next opened\n",
                 BoundedForLog(file_.string()).c_str());
  return !damaged_;
}

bool SqliteStore::get(const std::string& key, std::optional<Value>* value) const {
  std::lock_guard lock(mutex_);
  value->reset();
  if (!usable())
    return false;
  const char* undecodable = nullptr;
  {
    Reset reset(get_);
    bindKey(get_, key);
    int rc = step(get_, "read");
    if (rc == SQLITE_ROW) {
      if (damagedRow(get_))
        return false;
      *value = decode(sqlite3_column_text(get_, 0), sqlite3_column_bytes(get_, 0), &undecodable);
      if (*value)
        return true;
    } else if (rc != SQLITE_DONE) {
      return false;
    }
  }
  if (undecodable) {
    setRowAside(key, undecodable);
    return false;
  }
  // A value set aside is not "nothing stored": a caller would make a new one over it.
  if (setAside(key)) {
    if (reported_.insert(key).second)
      std::fprintf(stderr,
                   "tessavine: %s: the value of \"%s\" was found unreadable and is kept in the "
                   "table damaged_entries; reading that key fails until it is set or removed\n",
                   BoundedForLog(file_.string()).c_str(), BoundedForLog(key).c_str());
    return false;
  }
  return true;
}

std::optional<Dictionary> SqliteStore::all() const {
  std::lock_guard lock(mutex_);
  if (!usable())
    return std::nullopt;
  Dictionary values;
  std::vector<std::pair<std::string, const char*>> undecodable;
  {
    Reset reset(all_);
    int rc;
    while ((rc = step(all_, "read")) == SQLITE_ROW) {
      if (damagedRow(all_))
        return std::nullopt;
      std::string key = columnBytes(all_, 0);
      const char* why = nullptr;
      if (auto value = decode(sqlite3_column_text(all_, 1), sqlite3_column_bytes(all_, 1), &why))
        values.insert_or_assign(std::move(key), std::move(*value));
      else if (!asideInMemory_.contains(key))
        undecodable.emplace_back(std::move(key), why);
    }
    if (rc != SQLITE_DONE)
      return std::nullopt;
  }
  // The read that meets them fails; the next one answers the other keys.
  for (const auto& [key, why] : undecodable)
    setRowAside(key, why);
  if (!undecodable.empty())
    return std::nullopt;
  return values;
}

std::optional<std::set<std::string>> SqliteStore::damagedKeys() const {
  std::lock_guard lock(mutex_);
  if (!usable())
    return std::nullopt;
  std::set<std::string> keys = asideInMemory_;
  if (!allAside_)
    return keys;
  Reset reset(allAside_);
  int rc;
  while ((rc = step(allAside_, "read")) == SQLITE_ROW)
    keys.insert(columnBytes(allAside_, 0));
  if (rc != SQLITE_DONE)
    return std::nullopt;
  return keys;
}

bool SqliteStore::set(const std::string& key, const Value& value) {
  auto text = encode(value);
  if (!text) {
    std::fprintf(stderr, "tessavine: %s: cannot store a value that is not UTF-8 text\n",
                 BoundedForLog(file_.string()).c_str());
    return false;
  }
  std::lock_guard lock(mutex_);
  if (!usable())
    return false;
  Reset reset(set_);
  bindKey(set_, key);
  sqlite3_bind_text(set_, 2, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
  // The schema's trigger drops a value of this key set aside as unreadable.
  if (step(set_, "write") != SQLITE_DONE)
    return false;
  asideInMemory_.erase(key);
  return true;
}

bool SqliteStore::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (!usable())
    return false;
  if (!exec(db_, "BEGIN IMMEDIATE"))
    return report("remove");
  bool ok;
  {
    Reset reset(remove_);
    bindKey(remove_, key);
    ok = step(remove_, "remove") == SQLITE_DONE;
  }
  if (ok && removeAside_) {
    Reset reset(removeAside_);
    bindKey(removeAside_, key);
    ok = step(removeAside_, "remove") == SQLITE_DONE;
  }
  if (ok && !exec(db_, "COMMIT"))
    ok = report("remove");
  if (!ok) {
    exec(db_, "ROLLBACK");
    return false;
  }
  asideInMemory_.erase(key);
  return true;
}

}  // namespace tv::platform
