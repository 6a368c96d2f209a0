// The ways the database file of a store (user defaults, cloud key-value store) is found
// damaged, and the check every such store must pass: the damaged file is set aside whole
// with a line on stderr, and a new, empty store works in its place.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/core/value.h"
#include "support/temp_dir.h"

namespace tv::testing {

inline std::string ContentsOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The page size written in an SQLite file's header (big-endian, at offset 16).
inline std::uintmax_t PageSizeOf(const std::filesystem::path& file) {
  std::string head = ContentsOf(file).substr(0, 18);
  return head.size() < 18
             ? 4096
             : (static_cast<unsigned char>(head[16]) << 8 | static_cast<unsigned char>(head[17]));
}

struct StoreDamage {
  const char* name;
  // Damages the database `file` (written by a store now closed, several pages long).
  void (*apply)(const std::filesystem::path& file);
  // The first page is left as it was, so only reading the other pages finds the damage.
  bool headerIntact = false;
};

inline const StoreDamage kStoreDamages[] = {
    {"garbage bytes",
     [](const std::filesystem::path& file) {
       std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
     }},
    {"cut right after its first page",
     [](const std::filesystem::path& file) {
       std::filesystem::resize_file(file, PageSizeOf(file));
     }},
    {"cut 100 bytes into its last page",
     [](const std::filesystem::path& file) {
       auto page = PageSizeOf(file);
       std::filesystem::resize_file(file,
                                    (std::filesystem::file_size(file) / page - 1) * page + 100);
     },
     true},
    {"a middle page overwritten by zeroes",
     [](const std::filesystem::path& file) {
       auto page = PageSizeOf(file);
       std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
       io.seekp(static_cast<std::streamoff>(std::filesystem::file_size(file) / page / 2 * page));
       io << std::string(page, '\0');
     },
     true},
    {"a folder in its place",
     [](const std::filesystem::path& file) {
       std::filesystem::remove(file);
       std::filesystem::create_directory(file);
       std::ofstream(file / "inside") << "kept";
     }},
};

// Damage to one row of a store's file that leaves every page sound, so only decoding the
// row's value finds it. The row is the one holding RowToDamage(), the only place in the
// file where its marks appear (written once, by a store now closed).
inline const std::string kRowHead = "row-to-damage";
inline const std::string kRowTail = "row-tail";
inline platform::Value RowToDamage() {
  // Longer than a page: the end of it lies in a page of its own (an overflow page).
  return platform::Value(kRowHead + std::string(6000, 'z') + kRowTail);
}

// Where `mark` lies in `file`; fails the test when it is not there once.
inline std::streamoff OffsetOf(const std::filesystem::path& file, const std::string& mark) {
  std::string bytes = ContentsOf(file);
  auto at = bytes.find(mark);
  EXPECT_NE(at, std::string::npos) << mark;
  EXPECT_EQ(bytes.find(mark, at + 1), std::string::npos) << mark << " is there twice";
  return at == std::string::npos ? 0 : static_cast<std::streamoff>(at);
}

inline void Overwrite(const std::filesystem::path& file,
                      std::streamoff at,
                      const std::string& bytes) {
  std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
  io.seekp(at);
  io << bytes;
}

struct RowDamage {
  const char* name;
  void (*apply)(const std::filesystem::path& file);
  friend void PrintTo(const RowDamage& damage, std::ostream* out) { *out << damage.name; }
};

inline const RowDamage kRowDamages[] = {
    {"one flipped bit: not UTF-8",
     [](const std::filesystem::path& file) {
       Overwrite(file, OffsetOf(file, kRowHead), std::string(1, static_cast<char>('r' ^ 0x80)));
     }},
    {"one byte changed: not JSON",
     [](const std::filesystem::path& file) { Overwrite(file, OffsetOf(file, kRowHead) - 1, "}"); }},
    {"its overflow page overwritten by zeroes",
     [](const std::filesystem::path& file) {
       auto page = static_cast<std::streamoff>(PageSizeOf(file));
       Overwrite(file, OffsetOf(file, kRowTail) / page * page,
                 std::string(static_cast<std::size_t>(page), '\0'));
     }},
};

// Values enough for a database of several pages.
inline platform::Dictionary ManySettings() {
  platform::Dictionary values;
  for (int i = 0; i < 200; ++i)
    values.emplace("TS.setting-" + std::to_string(i), std::string(100, 'v'));
  return values;
}

// Opens a store on `file`, stores `writes` in it (each write must succeed) and returns
// everything it then holds; the store is closed on return.
using OpenWriteAndRead = std::function<platform::Dictionary(const std::filesystem::path& file,
                                                            const platform::Dictionary& writes)>;

// For each damage: a store filled and closed, its file damaged, then opened again. The
// open says on stderr which file was unreadable, keeps it whole as "*.damaged" (nothing
// kept aside earlier is overwritten) and starts an empty store that takes writes and
// keeps them across the next open, which reports nothing.
inline void ExpectEachDamageSetAside(const OpenWriteAndRead& open) {
  namespace fs = std::filesystem;
  for (const auto& damage : kStoreDamages) {
    SCOPED_TRACE(damage.name);
    TempDir temp("tv-damaged-store");
    const fs::path file = temp.path() / "store.sqlite";
    const fs::path aside = temp.path() / "store.sqlite.damaged.2";
    std::ofstream(temp.path() / "store.sqlite.damaged") << "an earlier one";
    ASSERT_EQ(open(file, ManySettings()).size(), ManySettings().size());
    damage.apply(file);
    const std::string damaged = fs::is_directory(file) ? "" : ContentsOf(file);

    ::testing::internal::CaptureStderr();
    platform::Dictionary seen = open(file, {{"after", "damage"}});
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(file.string() + " is unreadable"), std::string::npos) << err;
    EXPECT_NE(err.find(aside.string()), std::string::npos) << err;
    EXPECT_EQ(seen, (platform::Dictionary{{"after", "damage"}}));
    EXPECT_EQ(ContentsOf(temp.path() / "store.sqlite.damaged"), "an earlier one");
    if (damaged.empty())
      EXPECT_EQ(ContentsOf(aside / "inside"), "kept");
    else
      EXPECT_EQ(ContentsOf(aside), damaged);

    ::testing::internal::CaptureStderr();
    seen = open(file, {});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(seen, (platform::Dictionary{{"after", "damage"}}));
  }
}

}  // namespace tv::testing
