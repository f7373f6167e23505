// doorhost's command line on its own: what each form asks for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbs/options.h"

namespace {

using Kind = bbs::ParsedCommandLine::Kind;

bbs::ParsedCommandLine Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "doorhost");
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  return bbs::ParseCommandLine(static_cast<int>(words.size()), argv.data());
}

TEST(CommandLine, HelpErrorsAndWhereTheOptionsEnd) {
  struct Case {
    std::vector<std::string> words;
    Kind kind;
    std::string module_or_error;
    std::vector<std::string> door_words;
  } cases[] = {
      {{"-h"}, Kind::kHelp, "", {}},
      {{"--help"}, Kind::kHelp, "", {}},
      {{"--strict", "-h", "m.so"}, Kind::kHelp, "", {}},
      {{"--version"}, Kind::kVersion, "", {}},
      {{"--negotiate", "m.so"}, Kind::kError, "--negotiate is for --stdio: a telnet connection on standard input", {}},
      {{"--stdio", "--negotiate", "m.so"}, Kind::kRun, "m.so", {}},
      {{"m.so", "--version"}, Kind::kRun, "m.so", {"--version"}},  // a word of the door's
      {{"-x", "m.so"}, Kind::kError, "unknown option: -x", {}},
      {{"--bogus", "m.so"}, Kind::kError, "unknown option: --bogus", {}},
      {{"-x"}, Kind::kError, "unknown option: -x", {}},  // last, it is still unknown, not short of a value
      {{"--strict", "--bogus"}, Kind::kError, "unknown option: --bogus", {}},
      {{"--home"}, Kind::kError, "missing value for: --home", {}},
      {{"--stdio", "--log"}, Kind::kError, "missing value for: --log", {}},
      {{}, Kind::kError, "no module given", {}},
      {{"--"}, Kind::kError, "no module given", {}},
      {{"m.so", "24", "-5", "--help"}, Kind::kRun, "m.so", {"24", "-5", "--help"}},
      {{"--", "-m.so", "-w"}, Kind::kRun, "-m.so", {"-w"}},
      {{"-", "w"}, Kind::kRun, "-", {"w"}},
      {{"--strict", "--seed", "7", "m.so"}, Kind::kRun, "m.so", {}},
      {{"--bps", "2400", "--send-timeout", "5", "m.so"}, Kind::kRun, "m.so", {}},
      {{"--bps", "0", "m.so"}, Kind::kError, "--bps needs a speed of 10 or more: 0", {}},
      {{"--send-timeout", "0", "m.so"}, Kind::kError, "--send-timeout needs a number of seconds from 1: 0", {}},
      {{"--idle", "99999999", "m.so"}, Kind::kError, "--idle needs a number of seconds: 99999999", {}},
      {{"--clock", "23:59:59", "--log", "x.log", "m.so"}, Kind::kRun, "m.so", {}},
      {{"--clock", "24:00:00", "m.so"}, Kind::kError, "--clock needs a time HH:MM:SS: 24:00:00", {}},
      {{"--clock", "1:02:03", "m.so"}, Kind::kError, "--clock needs a time HH:MM:SS: 1:02:03", {}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    SCOPED_TRACE(line);
    const bbs::ParsedCommandLine parsed = Parse(c.words);
    EXPECT_EQ(parsed.kind, c.kind);
    if (c.kind == Kind::kError) {
      EXPECT_EQ(parsed.error, c.module_or_error);
    } else if (c.kind == Kind::kRun) {
      EXPECT_EQ(parsed.line.module, c.module_or_error);
      EXPECT_EQ(parsed.line.words, c.door_words);
    }
  }
  EXPECT_EQ(Parse({"--clock", "12:34:56", "m.so"}).line.host.clock_seconds, 45296);
}

// What the sysop types is read in the locale's charset and goes on as code page 437; a character that code
// page lacks is a usage error.
TEST(CommandLine, NamesAndWordsInCodePage437) {
  setenv("LC_ALL", "C.UTF-8", 1);
  const auto run = Parse({"--user", "Zoë", "m.so", "Jürgen", "24"});
  EXPECT_EQ(run.line.host.user_name, "Zo\x89");
  EXPECT_TRUE(run.line.user_given);
  EXPECT_EQ(run.line.words, (std::vector<std::string>{"J\x81rgen", "24"}));
  EXPECT_EQ(Parse({"--user", "名前", "m.so"}).error, "--user has a character code page 437 does not have: 名前");
  EXPECT_EQ(Parse({"m.so", "名前"}).error, "the door's word has a character code page 437 does not have: 名前");
  unsetenv("LC_ALL");
}

// The launches: a telnet server, or one caller a BBS hands over; what does not go together is refused.
TEST(CommandLine, TelnetDropFileAndStdio) {
  struct Case {
    std::vector<std::string> words;
    std::string error;  // empty: runs
  } cases[] = {
      {{"--telnet", "2323", "m.so"}, ""},
      {{"--telnet", "127.0.0.1:0", "--max-callers", "200", "m.so"}, ""},
      {{"--telnet", "[::1]:23", "m.so"}, ""},
      {{"--telnet", "65536", "m.so"}, "--telnet needs [ADDRESS:]PORT, a port from 0 to 65535: 65536"},
      {{"--telnet", "host:", "m.so"}, "--telnet needs [ADDRESS:]PORT, a port from 0 to 65535: host:"},
      {{"--telnet", ":23", "m.so"}, "--telnet needs [ADDRESS:]PORT, a port from 0 to 65535: :23"},
      {{"--telnet", "23", "--max-callers", "0", "m.so"}, "--max-callers needs a number from 1 to 4096: 0"},
      {{"--max-callers", "4", "m.so"}, "--max-callers is for --telnet and --web"},
      {{"--web", "8080", "--telnet", "2323", "--max-callers", "4", "m.so"}, ""},
      {{"--web", "127.0.0.1:0", "--web-origin", "https://bbs.example", "--web-origin", "http://[::1]:8080",
        "--trusted-proxy", "127.0.0.1", "--trusted-proxy", "fd00::/8", "m.so"},
       ""},
      {{"--web", "x:80", "m.so"}, ""},
      {{"--web", "80a", "m.so"}, "--web needs [ADDRESS:]PORT, a port from 0 to 65535: 80a"},
      {{"--web", "80", "--web-origin", "bbs.example", "m.so"},
       "--web-origin needs an origin, http://HOST[:PORT] or https://...: bbs.example"},
      {{"--web", "80", "--web-origin", "https://bbs.example/door", "m.so"},
       "--web-origin needs an origin, http://HOST[:PORT] or https://...: https://bbs.example/door"},
      {{"--web", "80", "--trusted-proxy", "proxy.example", "m.so"},
       "--trusted-proxy needs an IP address, or ADDRESS/BITS: proxy.example"},
      {{"--web", "80", "--trusted-proxy", "10.0.0.0/33", "m.so"},
       "--trusted-proxy needs an IP address, or ADDRESS/BITS: 10.0.0.0/33"},
      {{"--telnet", "23", "--web-origin", "https://bbs.example", "m.so"}, "--web-origin is for --web"},
      {{"--trusted-proxy", "127.0.0.1", "m.so"}, "--trusted-proxy is for --web"},
      {{"--web", "80", "--stdio", "m.so"},
       "--web serves callers of its own; --stdio and --dropfile are for the one caller a BBS hands over"},
      {{"--telnet", "23", "--max-per-address", "0", "m.so"}, ""},
      {{"--telnet", "23", "--max-per-address", "-1", "m.so"},
       "--max-per-address needs a number of calls (0: no limit): -1"},
      {{"--max-per-address", "4", "m.so"}, "--max-per-address is for --telnet and --web"},
      {{"--telnet", "23", "--stdio", "m.so"},
       "--telnet serves callers of its own; --stdio and --dropfile are for the one caller a BBS hands over"},
      {{"--dropfile", "DOOR32.SYS", "--telnet", "23", "m.so"},
       "--telnet serves callers of its own; --stdio and --dropfile are for the one caller a BBS hands over"},
      {{"--dropfile", "DOOR32.SYS", "--stdio", "m.so"}, ""},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    SCOPED_TRACE(line);
    const bbs::ParsedCommandLine parsed = Parse(c.words);
    EXPECT_EQ(parsed.kind, c.error.empty() ? Kind::kRun : Kind::kError);
    EXPECT_EQ(parsed.error, c.error);
  }
  const auto v6 = Parse({"--telnet", "[::1]:23", "m.so"}).line.telnet;
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "::1");
  EXPECT_EQ(v6->port, 23);
  const auto any = Parse({"--telnet", "2323", "m.so"}).line.telnet;
  ASSERT_TRUE(any);
  EXPECT_EQ(any->host, "");
  EXPECT_EQ(any->port, 2323);
  EXPECT_EQ(Parse({"m.so"}).line.host.clock_seconds, -1);
  // a telnet caller (of the server, or one inetd hands over) has an idle limit unless the sysop says otherwise
  EXPECT_EQ(Parse({"--telnet", "23", "m.so"}).line.host.idle_seconds, 600);
  EXPECT_EQ(Parse({"--stdio", "--negotiate", "m.so"}).line.host.idle_seconds, 600);
  EXPECT_EQ(Parse({"--stdio", "m.so"}).line.host.idle_seconds, 0);
  EXPECT_EQ(Parse({"--telnet", "23", "--idle", "0", "m.so"}).line.host.idle_seconds, 0);
  EXPECT_EQ(Parse({"--web", "80", "m.so"}).line.host.idle_seconds, 600);
  EXPECT_EQ(Parse({"m.so"}).line.host.idle_seconds, 0);
}

}  // namespace
