// Which bytes a terminal gets when nobody says: the locale's word, also for a locale the
// system does not have installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "common/cp437.h"

namespace {

class SavedVariable {
 public:
  explicit SavedVariable(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) value_ = v;
  }
  ~SavedVariable() {
    if (value_) setenv(name_, value_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> value_;
};

TEST(Locale, TheEnvironmentSaysWhetherTheTerminalReadsUtf8) {
  SavedVariable all("LC_ALL"), ctype("LC_CTYPE"), lang("LANG");
  struct Case {
    const char *lcAll, *lcCtype, *lang;
    bool utf8;
  };
  const Case cases[] = {
      {"", "", "C.UTF-8", true},                  // installed everywhere
      {"", "", "xx_XX.UTF-8", true},              // not installed: its name still says so
      {"", "", "xx_XX.utf8@euro", true},
      {"", "UTF-8", "", true},                    // ssh from a Mac
      {"", "", "xx_XX.ISO-8859-1", false},
      {"C", "", "xx_XX.UTF-8", false},            // LC_ALL wins
      {"", "xx_XX.ISO-8859-15", "C.UTF-8", false},  // LC_CTYPE before LANG
      {"", "", "", false},
  };
  for (const Case& c : cases) {
    setenv("LC_ALL", c.lcAll, 1);
    setenv("LC_CTYPE", c.lcCtype, 1);
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(cp437::LocaleIsUtf8(), c.utf8) << c.lcAll << " / " << c.lcCtype << " / " << c.lang;
  }
}

// A locale that names neither UTF-8 nor code page 437 gets one sentence that says which charset
// it names and what to do; the others get none.
TEST(Locale, ACharsetNeitherUtf8NorCp437IsSaid) {
  SavedVariable all("LC_ALL"), ctype("LC_CTYPE"), lang("LANG");
  const std::string tail = ", neither UTF-8 nor code page 437: the screen goes out as code page 437 bytes; "
                           "--charset utf8 sends UTF-8 instead";
  struct Case {
    const char *lcAll, *lang;
    std::string note;
  };
  const Case cases[] = {
      {"", "C.UTF-8", ""},
      {"", "xx_XX.CP437", ""},  // not installed: its name says code page 437
      {"", "xx_XX.IBM437", ""},
      {"C", "C.UTF-8", "the locale's charset is ANSI_X3.4-1968 (LC_ALL=C)" + tail},
      {"", "xx_XX.ISO-8859-1", "the locale's charset is ISO-8859-1 (LANG=xx_XX.ISO-8859-1)" + tail},
      {"", "", "the locale's charset is ANSI_X3.4-1968 (no LC_ALL, LC_CTYPE or LANG set)" + tail},
  };
  for (const Case& c : cases) {
    setenv("LC_ALL", c.lcAll, 1);
    setenv("LC_CTYPE", "", 1);
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(cp437::LocaleCharsetNote(), c.note) << c.lcAll << " / " << c.lang;
  }
}

}  // namespace
