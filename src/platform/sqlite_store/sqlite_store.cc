#include "platform/sqlite_store/sqlite_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>

#include "platform/core/text.h"
#include "platform/core/value_archive.h"

namespace tv::platform {
namespace {

namespace fs = std::filesystem;

constexpr char kHeader[] = "SQLite format 3";  // with its terminating zero: 16 bytes
constexpr int kSchemaVersion = 1;

// An empty file is a database SQLite has not written yet; any other file must start with
// SQLite's header, or SQLite would treat a short foreign file as empty and overwrite it.
bool looksLikeDatabase(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec) || fs::file_size(file, ec) == 0)
    return true;
  char head[sizeof kHeader] = {};
  std::ifstream in(file, std::ios::binary);
  in.read(head, sizeof head);
  return in.gcount() == sizeof head && std::memcmp(head, kHeader, sizeof head) == 0;
}

bool isDamage(int code) {
  code &= 0xff;
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

void moveDamagedAside(const fs::path& file, std::string_view why) {
  auto aside = MoveAside(file, ".damaged");
  for (const char* companion : {"-wal", "-shm"}) {
    fs::path other = file;
    other += companion;
    std::error_code ec;
    if (fs::exists(other, ec))
      (void)MoveAside(other, ".damaged");
  }
  std::fprintf(stderr, "tessavine: %s is unreadable (%s); moved to %s\n",
               BoundedForLog(file.string()).c_str(), BoundedForLog(why).c_str(),
               aside ? BoundedForLog(aside->string()).c_str() : "nowhere (rename failed)");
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

std::optional<Value> decode(const unsigned char* text, int size) {
  if (!text)
    return std::nullopt;
  auto parsed = nlohmann::json::parse(text, text + size, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded())
    return std::nullopt;
  return UnarchiveValue(parsed);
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
    ok = exec(db,
              "CREATE TABLE IF NOT EXISTS entries (key BLOB PRIMARY KEY NOT NULL, "
              "value TEXT NOT NULL) WITHOUT ROWID");
    if (ok && legacy && legacy->asDictionary()) {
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
    if (!looksLikeDatabase(file))
      moveDamagedAside(file, "not an SQLite database");
    if (!createPrivate(file)) {
      std::fprintf(stderr, "tessavine: cannot create %s: %s\n",
                   BoundedForLog(file.string()).c_str(), std::strerror(errno));
      return nullptr;
    }
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(file.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<SqliteStore> store(new SqliteStore(db, file));
    if (rc != SQLITE_OK) {
      store->report("open");
      return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    if (!execWaitingForLocks(db, "PRAGMA journal_mode = WAL")) {
      if (attempt == 0 && isDamage(sqlite3_errcode(db))) {
        std::string why = sqlite3_errmsg(db);
        store.reset();
        moveDamagedAside(file, why);
        continue;
      }
      store->report("open");
      return nullptr;
    }
    if (!exec(db, "PRAGMA synchronous = NORMAL") || !exec(db, "PRAGMA cache_size = -32768")) {
      store->report("set up");
      return nullptr;
    }
    // After the journal is taken up, so what it holds is checked too.
    if (check == Check::kEveryPage) {
      std::string damage;
      if (!checkPages(db, &damage)) {
        store->report("check");
        return nullptr;
      }
      if (!damage.empty()) {
        store.reset();
        moveDamagedAside(file, damage);
        if (attempt == 0)
          continue;
        return nullptr;
      }
    }

    std::optional<fs::path> legacyFile;
    std::optional<Value> legacy;
    if (userVersion(db) < kSchemaVersion) {
      for (const auto& candidate : legacyFiles) {
        std::error_code ec;
        if (fs::exists(candidate, ec)) {
          legacyFile = candidate;
          legacy = ReadArchive(candidate);
          break;
        }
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
    if (!store->prepare()) {
      store->report("prepare");
      return nullptr;
    }
    return store;
  }
  return nullptr;
}

SqliteStore::SqliteStore(sqlite3* db, fs::path file) : file_(std::move(file)), db_(db) {}

SqliteStore::~SqliteStore() {
  for (sqlite3_stmt* statement : {get_, all_, set_, remove_})
    sqlite3_finalize(statement);
  sqlite3_close(db_);
}

bool SqliteStore::prepare() {
  auto make = [&](const char* sql, sqlite3_stmt** out) {
    return sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, out, nullptr) == SQLITE_OK;
  };
  return make("SELECT value FROM entries WHERE key = ?", &get_) &&
         make("SELECT key, value FROM entries", &all_) &&
         make("INSERT OR REPLACE INTO entries (key, value) VALUES (?, ?)", &set_) &&
         make("DELETE FROM entries WHERE key = ?", &remove_);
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
  Reset reset(get_);
  bindKey(get_, key);
  int rc = step(get_, "read");
  if (rc == SQLITE_ROW && damagedRow(get_))
    return false;
  if (rc == SQLITE_ROW)
    *value = decode(sqlite3_column_text(get_, 0), sqlite3_column_bytes(get_, 0));
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

std::optional<Dictionary> SqliteStore::all() const {
  std::lock_guard lock(mutex_);
  if (!usable())
    return std::nullopt;
  Reset reset(all_);
  Dictionary values;
  int rc;
  while ((rc = step(all_, "read")) == SQLITE_ROW) {
    if (damagedRow(all_))
      return std::nullopt;
    if (auto value = decode(sqlite3_column_text(all_, 1), sqlite3_column_bytes(all_, 1)))
      values.insert_or_assign(columnBytes(all_, 0), std::move(*value));
  }
  if (rc != SQLITE_DONE)
    return std::nullopt;
  return values;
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
  return step(set_, "write") == SQLITE_DONE;
}

bool SqliteStore::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (!usable())
    return false;
  Reset reset(remove_);
  bindKey(remove_, key);
  return step(remove_, "remove") == SQLITE_DONE;
}

}  // namespace tv::platform
