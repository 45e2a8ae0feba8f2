// quillo-cli speaks the locale's language: Japanese under a Japanese one, English otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace qc {
namespace {

// quillo-cli with args under exactly the given language variables, the others unset.
test::ProcessResult RunIn(const std::vector<std::string>& variables,
                          const std::vector<std::string>& args) {
  // env -u clears all five language variables first, so the test runner's own locale cannot change
  // the result.
  std::vector<std::string> argv{"env"};
  for (const char* name : {"QUILLO_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    argv.insert(argv.end(), {"-u", name});
  }
  // The case's NAME=VALUE pairs follow the -u options, so env sets only these for quillo-cli.
  argv.insert(argv.end(), variables.begin(), variables.end());
  argv.push_back(test::BuiltProgram("quillo-cli"));
  argv.insert(argv.end(), args.begin(), args.end());
  return test::RunProcess(argv);
}

TEST(CliLanguage, UsageAndErrorsFollowTheLocale) {
  struct Case {
    std::vector<std::string> Variables;
    const char* Usage;  // how the usage begins
    const char* Error;  // quillo-cli record --seconds 0
  };
  const char* const japaneseUsage = "使い方: quillo-cli コマンド [オプション]\n";
  const char* const japaneseError = "quillo-cli record: --seconds には正の数値が必要です\n";
  const char* const englishUsage = "usage: quillo-cli COMMAND [OPTIONS]\n";
  const char* const englishError = "quillo-cli record: --seconds needs a positive number\n";
  // The cases fix the order of precedence: QUILLO_LANG over LANG, LANGUAGE over LANG, and English
  // when nothing is set or LANG is C.
  const Case cases[] = {
      {{"LANG=ja_JP.UTF-8"}, japaneseUsage, japaneseError},
      {{"LANG=en_US.UTF-8"}, englishUsage, englishError},
      {{}, englishUsage, englishError},
      {{"LANG=C"}, englishUsage, englishError},
      {{"LANGUAGE=ja:en", "LANG=en_US.UTF-8"}, japaneseUsage, japaneseError},
      {{"QUILLO_LANG=en", "LANG=ja_JP.UTF-8"}, englishUsage, englishError},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& v : c.Variables) shown += v + " ";
    SCOPED_TRACE(shown);
    const test::ProcessResult usage = RunIn(c.Variables, {"--help"});
    EXPECT_EQ(usage.ExitCode, 0);
    // rfind with position 0 equals 0 only when the output starts with the expected usage line.
    EXPECT_EQ(usage.Out.rfind(c.Usage, 0), 0u) << usage.Out;
    const test::ProcessResult error = RunIn(c.Variables, {"record", "--seconds", "0"});
    // A zero --seconds is rejected as a usage error, exit 2, before any recording, with the
    // message as the first line of standard error.
    EXPECT_EQ(error.ExitCode, 2);
    EXPECT_EQ(error.Err.rfind(c.Error, 0), 0u) << error.Err;
  }
}

}  // namespace
}  // namespace qc
