// The executable's command line, run as a user would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// One run of the binary: its exit status, or -1 when it did not exit normally, and everything it
// wrote to stdout and stderr.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Reads a whole file into a string; used for the captured stdout and stderr.
std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `environment`: env(1)'s arguments for the shell's environment.
Outcome runShell(const std::string& arguments, const std::string& environment = {}) {
  // Each run gets its own temporary folder, so one case's out and err files never mix with
  // another's.
  tv::testing::TempDir dir("tv_command_line");
  auto out = dir.path() / "out", err = dir.path() / "err";
  // Stdin comes from /dev/null, so a headless shell has no input and ends at once. With "-u
  // DISPLAY -u WAYLAND_DISPLAY" as the environment, env removes both variables before the binary
  // starts.
  std::string command = "env " + environment + " " + std::string(TV_SHELL_BINARY) + " " +
                        arguments + " >" + out.string() + " 2>" + err.string() + " </dev/null";
  int status = std::system(command.c_str());
  // WEXITSTATUS only has meaning after a normal exit, so a run ended by a signal is reported as -1
  // and fails every status check.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, contents(out), contents(err)};
}

TEST(CommandLineTest, HelpAndVersionGoToStdoutAndSucceed) {
  Outcome help = runShell("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, StartsWith("usage: tessavine"));
  EXPECT_THAT(help.out, HasSubstr("http://HOST:PORT/"));
  // The information dictionary: the keys read, the example, the default file.
  for (const char* text :
       {"--info FILE", "CFBundleIdentifier", "CFBundleShortVersionString", "CFBundleURLSchemes",
        "examples/info.json", "--info=FILE", "resources/Info.json", "--action NAME", "(contact)"})
    EXPECT_THAT(help.out, HasSubstr(text));
  EXPECT_THAT(help.err, IsEmpty());
  Outcome version = runShell("--version");
  EXPECT_EQ(version.status, 0);
  // The version output is exactly one line with a trailing newline and nothing else.
  EXPECT_EQ(version.out, "tessavine 1.0.0\n");
}

// Three exit statuses are told apart: 2 for wrong use, 1 for a dictionary that cannot be used or a
// missing display, 0 for an accepted headless run.
TEST(CommandLineTest, AnswersEachCommandLineWithItsStatusAndMessage) {
  tv::testing::TempDir dir("tv_command_line");
  const std::string folder = dir.path().string();
  // Two unusable dictionaries: one is cut off in the middle of an object, the other is valid JSON
  // but an array.
  const std::string notJson = folder + "/not.json", list = folder + "/list.json";
  std::ofstream(notJson) << "{\"CFBundleIdentifier\": ";
  std::ofstream(list) << "[]";
  const std::string example = std::string(TV_SOURCE_DIR) + "/examples/info.json";
  const std::string app = std::string(TV_SOURCE_DIR) + "/webapp";
  constexpr char kUsage[] = "Try 'tessavine --help'.\n";
  // For example, "--info= --headless" treats the empty value after = as no FILE at all, so it
  // fails like a bare --info with status 2.
  struct Case {
    std::string arguments;
    int status;
    std::string err;  // its start; a usage error ends with kUsage
  } cases[] = {
      // Wrong use: status 2 and a pointer to --help.
      {"--frobnicate webapp", 2, "tessavine: unknown option --frobnicate\n"},
      {"--frobnicate=1 webapp", 2, "tessavine: unknown option --frobnicate\n"},
      {"", 2, "tessavine: no app given"},
      {"--info", 2, "tessavine: --info needs a FILE\n"},
      {"--info= --headless", 2, "tessavine: --info needs a FILE\n"},
      {"--action= webapp", 2, "tessavine: --action needs a NAME\n"},
      {"--headless=yes", 2, "tessavine: --headless takes no value\n"},
      {"one two", 2, "tessavine: one app at a time: one and two were both given\n"},
      {"--headless webapp", 2, "tessavine: --headless shows no app, but webapp was given\n"},
      {"--action bogus " + app, 2,
       "tessavine: unknown action \"bogus\"; the known actions: contact\n"},
      {"--action=bogus --headless", 2,
       "tessavine: unknown action \"bogus\"; the known actions: contact\n"},
      {"--headless --action contact", 2,
       "tessavine: --headless has no quick actions, but --action contact was given\n"},
      {"--action=contact --info=" + example + " --headless", 2,
       "tessavine: --headless has no quick actions, but --action contact was given\n"},
      // An information dictionary that cannot be read ends either shell, naming it.
      {"--info " + folder + "/missing.json --headless", 1,
       "tessavine: cannot read the information dictionary " + folder +
           "/missing.json: No such file or directory\n"},
      {"--info=" + folder + " --headless", 1,
       "tessavine: cannot read the information dictionary " + folder +
           ": it is a folder, not a file\n"},
      {"--info " + folder + " " + app, 1,
       "tessavine: cannot read the information dictionary " + folder +
           ": it is a folder, not a file\n"},
      {"--info " + notJson + " " + app, 1,
       "tessavine: cannot read the information dictionary " + notJson + ": not JSON\n"},
      {"--info=" + list + " --headless", 1,
       "tessavine: cannot read the information dictionary " + list + ": not a JSON object\n"},
      // Accepted in both forms: the headless shell ends with its input, the window finds
      // no display.
      {"--info=" + example + " --headless", 0, ""},
      {"--info " + example + " --headless", 0, ""},
      {"--action=contact --info=" + example + " " + app, 1, "tessavine: cannot open a display"},
      {"--action contact " + app, 1, "tessavine: cannot open a display"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    // With both display variables removed, every accepted windowed case ends with "cannot open a
    // display" and status 1. Accepted options can therefore be told apart from refused ones
    // without a screen.
    Outcome o = runShell(c.arguments, "-u DISPLAY -u WAYLAND_DISPLAY");
    EXPECT_EQ(o.status, c.status);
    EXPECT_THAT(o.err, StartsWith(c.err));
    // Wrong use must end with the --help hint, a run-time failure must not carry it, and a
    // successful run must leave stderr empty.
    if (c.status == 2)
      EXPECT_THAT(o.err, EndsWith(kUsage));
    else if (c.status == 1)
      EXPECT_THAT(o.err, Not(HasSubstr(kUsage)));
    else
      EXPECT_THAT(o.err, IsEmpty());
    // No case, failed or accepted, may write anything to stdout.
    EXPECT_THAT(o.out, IsEmpty());
  }
}

// Every file the shell reads is held to the wire's nesting bound: deeper, it is refused
// by name, never a crash in the code that walks it.
TEST(CommandLineTest, FilesNestedDeeperThanTheWireAllowsAreRefusedByName) {
  tv::testing::TempDir dir("tv_command_line");
  // The object's "x" holds levels-1 nested arrays, so the deepest bracket sits at exactly `levels`
  // levels. For 129 that is the outer object plus 128 arrays.
  auto write = [&](const std::filesystem::path& file, int levels) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << R"({"CFBundleIdentifier":"org.example.deep","x":)"
                        << std::string(levels - 1, '[') << std::string(levels - 1, ']') << "}";
    return file.string();
  };
  const std::string deep = write(dir.path() / "deep" / "info.json", 50'000);
  // At 129 levels the file is one past the bound and refused; the 128-level file below is exactly
  // at the bound and accepted.
  const std::string deepest = write(dir.path() / "129" / "info.json", 129);
  const std::string deepEnough = write(dir.path() / "128" / "info.json", 128);
  const std::string app = std::string(TV_SOURCE_DIR) + "/webapp";
  // A string table beside a readable dictionary: left out, named, the start goes on.
  const std::string tables = write(dir.path() / "tables" / "info.json", 2);
  // The table is 50,000 levels deep beside a 2-level dictionary. The run still ends with status 0,
  // and only a line naming the table goes to stderr.
  const std::string table = write(dir.path() / "tables" / "en.lproj" / "Localizable.json", 50'000);
  // The whole refusal line, which EXPECT_EQ below compares in full rather than by its start.
  auto refusal = [](const std::string& file) {
    return "tessavine: cannot read the information dictionary " + file +
           ": nested deeper than 128 levels\n";
  };
  struct Case {
    std::string arguments;
    int status;
    std::string err;
  } cases[] = {
      {"--headless --info " + deep, 1, refusal(deep)},
      {"--info " + deep + " " + app, 1, refusal(deep)},
      {"--headless --info " + deepest, 1, refusal(deepest)},
      {"--info=" + deepest + " " + app, 1, refusal(deepest)},
      {"--headless --info " + deepEnough, 0, ""},
      {"--headless --info " + tables, 0,
       "tessavine: cannot read the string table " + table + ": nested deeper than 128 levels\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    Outcome o = runShell(c.arguments, "-u DISPLAY -u WAYLAND_DISPLAY");
    EXPECT_EQ(o.status, c.status);
    // Full equality here, so any extra stderr text fails the case.
    EXPECT_EQ(o.err, c.err);
    EXPECT_THAT(o.out, IsEmpty());
  }
}

}  // namespace
