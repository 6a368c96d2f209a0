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

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Outcome runShell(const std::string& arguments) {
  tv::testing::TempDir dir("tv_command_line");
  auto out = dir.path() / "out", err = dir.path() / "err";
  std::string command = std::string(TV_SHELL_BINARY) + " " + arguments + " >" + out.string() +
                        " 2>" + err.string() + " </dev/null";
  int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, contents(out), contents(err)};
}

TEST(CommandLineTest, HelpAndVersionGoToStdoutAndSucceed) {
  Outcome help = runShell("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, StartsWith("usage: tessavine"));
  EXPECT_THAT(help.out, HasSubstr("http://HOST:PORT/"));
  EXPECT_THAT(help.err, IsEmpty());
  Outcome version = runShell("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tessavine 1.0.0\n");
}

TEST(CommandLineTest, WrongUseIsNamedOnStderr) {
  struct Case {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"--frobnicate webapp", "tessavine: unknown option --frobnicate\n"},
      {"", "tessavine: no app given"},
      {"--info", "tessavine: --info needs a FILE\n"},
      {"one two", "tessavine: one app at a time: one and two were both given\n"},
      {"--headless webapp", "tessavine: --headless shows no app, but webapp was given\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    Outcome o = runShell(c.arguments);
    EXPECT_EQ(o.status, 2);
    EXPECT_THAT(o.err, StartsWith(c.message));
    EXPECT_THAT(o.err, HasSubstr("Try 'tessavine --help'."));
    EXPECT_THAT(o.out, IsEmpty());
  }
}

}  // namespace
