// The desktop entry written for an install prefix, read as a desktop reads it: checked by
// desktop-file-validate and launched through GIO, for prefixes that need quoting.
#include <gio/gdesktopappinfo.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/tied_process.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The lines of `file` once it exists (at most 60 s).
std::vector<std::string> awaitLines(const fs::path& file) {
  for (int tries = 0; tries < 600 && !fs::exists(file); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  fs::remove(file);
  return lines;
}

// Writes the entry for a shell in `bindir` and its files in `datadir`; cmake's status,
// and what it said in `said`.
int writeEntry(const fs::path& bindir,
               const fs::path& datadir,
               const fs::path& entry,
               std::string& said) {
  std::vector<std::string> argv = {TV_CMAKE_COMMAND,
                                   "-DTV_DESKTOP_BINDIR=" + bindir.string(),
                                   "-DTV_DESKTOP_DATADIR=" + datadir.string(),
                                   "-DTV_DESKTOP_ENTRY=" + entry.string(),
                                   "-P",
                                   TV_DESKTOP_ENTRY_SCRIPT};
  std::vector<char*> args;
  for (auto& arg : argv)
    args.push_back(arg.data());
  args.push_back(nullptr);
  int out = -1;
  const pid_t cmake = tv::testing::forkTied(nullptr, &out);
  if (cmake == 0) {
    dup2(STDOUT_FILENO, STDERR_FILENO);
    execv(args[0], args.data());
    _exit(127);
  }
  char buffer[512];
  for (ssize_t n; (n = read(out, buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(n));
  close(out);
  int status = -1;
  waitpid(cmake, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DesktopEntryTest, RunsTheInstalledShellOnTheWebAppWhateverThePrefixHolds) {
  tv::testing::TempDir dir("tv_desktop_entry");
  // No desktop session: GIO announces the launch on none.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir.path() / "no-bus").string()).c_str(), 1);
  const fs::path entry = dir.path() / "tessavine.desktop";
  struct Case {
    std::string bin;    // under the temporary folder
    std::string share;  // under the temporary folder
  } cases[] = {
      {"usr/bin", "usr/share"},
      {"my apps/bin", "my apps/share"},
      {"$HOME/bin", "$HOME/share"},
      {"say \"hi\"/bin", "say \"hi\"/share"},
      {"it's/bin", "it's/share"},
      {"back\\slash/bin", "back\\slash/share"},
      {"a`b`;c#d~e*f?g(h)i<j>k|l&m/bin", "a`b`;c#d~e*f?g(h)i<j>k|l&m/share"},
      {"tab\there/bin", "tab\there/share"},
      // A shell in a folder holding '%' is refused (below); its files may be there.
      {"usr/bin", "100%/share"},
      {"usr/bin", "%u %f $HOME/share"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bin + " " + c.share);
    const fs::path bindir = dir.path() / c.bin;
    fs::create_directories(bindir);
    // The shell's stand-in writes its arguments, one a line, beside itself.
    const fs::path shell = bindir / "tessavine";
    std::ofstream(shell) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >\"$0.tmp\" && mv \"$0.tmp\" "
                            "\"$0.args\"\n";
    fs::permissions(shell, fs::perms::owner_all);
    std::string said;
    ASSERT_EQ(writeEntry(bindir, dir.path() / c.share, entry, said), 0) << said;

    FILE* validate = popen(("desktop-file-validate " + entry.string() + " 2>&1").c_str(), "r");
    ASSERT_NE(validate, nullptr);
    std::string complaints;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, validate))
      complaints.append(buffer, n);
    EXPECT_EQ(pclose(validate), 0) << "is desktop-file-utils installed (scripts/bootstrap)?";
    EXPECT_THAT(complaints, IsEmpty());

    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    ASSERT_NE(info, nullptr);
    const std::string webapp = (dir.path() / c.share / "tessavine" / "webapp").string();
    GError* error = nullptr;
    EXPECT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error))
        << (error ? error->message : "");
    g_clear_error(&error);
    EXPECT_THAT(awaitLines(shell.string() + ".args"), ElementsAre(webapp));
    g_desktop_app_info_launch_action(info, "contact", nullptr);
    EXPECT_THAT(awaitLines(shell.string() + ".args"), ElementsAre("--action", "contact", webapp));
    g_object_unref(info);
  }

  std::string said;
  fs::remove(entry);
  EXPECT_NE(writeEntry(dir.path() / "100%/bin", dir.path() / "100%/share", entry, said), 0);
  // CMake wraps its messages.
  std::string words;
  for (char c : said)
    if (!std::isspace(static_cast<unsigned char>(c)))
      words += c;
    else if (!words.empty() && words.back() != ' ')
      words += ' ';
  EXPECT_THAT(words, HasSubstr("do not find a program whose path holds '%'. Choose an install "
                               "prefix (CMAKE_INSTALL_PREFIX, CMAKE_INSTALL_BINDIR) without '%'."));
  EXPECT_FALSE(fs::exists(entry));
}

}  // namespace
