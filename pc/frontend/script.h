// Key scripts of the headless frontend: one command a line, run in emulated time.
//   wait 500ms | wait 2s          let time pass
//   press Right | press Ctrl+C    make, 60 ms, break, then 40 ms before the next command
//   hold Down 2s                  make, the keyboard's typematic repeats (500 ms, 10.9/s), break
//   type Hello, World!            each character pressed in turn, Shift where the character needs it
//   shot FILE.png | text FILE.txt capture the next frame as a picture or as UTF-8 text
//   ctrlbreak                     Ctrl+Break
// Blank lines are skipped; a # that starts a word begins a comment (type writes \# as #).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pc/frontend/keys.h"

namespace pc {

struct ScriptAction {
  enum class Kind { kKeyDown, kKeyUp, kWait, kCtrlBreak, kShot, kText };
  Kind kind;
  Key key{};           // kKeyDown, kKeyUp
  uint64_t ns = 0;     // kWait
  std::string path{};  // kShot, kText
  int line = 0;
  bool operator==(const ScriptAction&) const = default;
};

constexpr uint64_t kPressNs = 60'000'000;          // a key stays down this long in a press
constexpr uint64_t kPressGapNs = 40'000'000;       // and the next key follows after this

struct ParsedScript {
  std::vector<ScriptAction> actions;
  std::string error;  // "name:line: message" when the script is bad
  bool ok() const { return error.empty(); }
};

// Parses a script's text; name is what errors call the file.
ParsedScript ParseScript(std::string_view text, std::string_view name);
// Reads and parses a script file of at most kScriptMostBytes (a UTF-8 byte-order mark is passed over).
inline constexpr size_t kScriptMostBytes = 1 << 20;
ParsedScript LoadScript(const std::string& path);

// "500ms", "2s", "1.5s" as nanoseconds; false when the text is no duration.
bool ParseDuration(std::string_view text, uint64_t& ns);

}  // namespace pc
