#include "pc/frontend/script.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/ascii.h"

namespace pc {
namespace {

// A message as a terminal can show it: control and non-ASCII bytes of a script line as \xNN.
std::string Printable(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x20 && b < 0x7F) {
      out += ch;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

// A '#' that starts a word begins a comment to the end of the line; one inside a word
// ("C#") or written "\#" is text.
std::string_view WithoutComment(std::string_view row) {
  for (size_t i = 0; i < row.size(); ++i) {
    if (row[i] == '#' && (i == 0 || row[i - 1] == ' ' || row[i - 1] == '\t')) return row.substr(0, i);
  }
  return row;
}

constexpr uint64_t kMaxDurationNs = 1'000'000ull * 1'000'000'000ull;  // a million seconds

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Splits off the first word; the rest keeps its inner spaces.
std::string_view NextWord(std::string_view& s) {
  s = Trim(s);
  size_t end = 0;
  while (end < s.size() && !std::isspace(static_cast<unsigned char>(s[end]))) ++end;
  std::string_view word = s.substr(0, end);
  s.remove_prefix(end);
  if (!s.empty()) s.remove_prefix(1);  // the one separating blank
  return word;
}

struct Chord {
  std::vector<Key> modifiers;
  Key key;
};

// "Right", "Ctrl+C", "Shift+Tab", "Ctrl+Alt+Del".
bool ParseChord(std::string_view text, Chord& chord, std::string& error) {
  chord = {};
  while (true) {
    const size_t plus = text.find('+');
    if (plus == std::string_view::npos || plus + 1 == text.size()) break;
    const std::string mod = ascii::Lower(text.substr(0, plus));
    if (mod == "shift") chord.modifiers.push_back(keys::kShift);
    else if (mod == "ctrl") chord.modifiers.push_back(keys::kCtrl);
    else if (mod == "alt") chord.modifiers.push_back(keys::kAlt);
    else {
      error = "unknown modifier '" + std::string(text.substr(0, plus)) + "' (Shift, Ctrl or Alt)";
      return false;
    }
    text.remove_prefix(plus + 1);
  }
  const auto key = KeyByName(text);
  if (!key) {
    error = "unknown key '" + std::string(text) + "'";
    return false;
  }
  chord.key = *key;
  return true;
}

void AddPress(std::vector<ScriptAction>& out, const std::vector<Key>& modifiers, Key key, int line) {
  using K = ScriptAction::Kind;
  for (const Key& m : modifiers) out.push_back({K::kKeyDown, m, 0, {}, line});
  out.push_back({K::kKeyDown, key, 0, {}, line});
  out.push_back({K::kWait, {}, kPressNs, {}, line});
  out.push_back({K::kKeyUp, key, 0, {}, line});
  for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) out.push_back({K::kKeyUp, *m, 0, {}, line});
  out.push_back({K::kWait, {}, kPressGapNs, {}, line});
}

// One line's actions; returns an error message or "".
std::string ParseLine(std::string_view rest, int line, std::vector<ScriptAction>& out) {
  using K = ScriptAction::Kind;
  const std::string command = ascii::Lower(NextWord(rest));
  std::string error;
  if (command == "wait") {
    std::string arg(Trim(rest));
    // "500 ms" reads as "500ms".
    if (const size_t blank = arg.find_first_of(" \t"); blank != std::string::npos) {
      const std::string unit(Trim(std::string_view(arg).substr(blank)));
      if (unit == "ms" || unit == "s") arg = arg.substr(0, blank) + unit;
    }
    uint64_t ns = 0;
    if (arg.empty()) return "wait needs a duration, e.g. 'wait 500ms'";
    if (!ParseDuration(arg, ns)) return "bad duration '" + arg + "' (e.g. 500ms or 2s)";
    out.push_back({K::kWait, {}, ns, {}, line});
  } else if (command == "press") {
    const std::string_view arg = Trim(rest);
    if (arg.empty()) return "press needs a key, e.g. 'press Enter'";
    if (arg.find_first_of(" \t") != std::string_view::npos) return "press takes one key, got '" + std::string(arg) + "'";
    Chord chord;
    if (!ParseChord(arg, chord, error)) return error;
    AddPress(out, chord.modifiers, chord.key, line);
  } else if (command == "hold") {
    const std::string_view name = NextWord(rest);
    const std::string_view time = Trim(rest);
    if (name.empty() || time.empty()) return "hold needs a key and a duration, e.g. 'hold Down 2s'";
    if (time.find_first_of(" \t") != std::string_view::npos) return "hold takes a key and one duration";
    Chord chord;
    if (!ParseChord(name, chord, error)) return error;
    uint64_t ns = 0;
    if (!ParseDuration(time, ns)) return "bad duration '" + std::string(time) + "' (e.g. 500ms or 2s)";
    for (const Key& m : chord.modifiers) out.push_back({K::kKeyDown, m, 0, {}, line});
    // The keyboard itself repeats a held key at its typematic rate.
    out.push_back({K::kKeyDown, chord.key, 0, {}, line});
    out.push_back({K::kWait, {}, ns, {}, line});
    out.push_back({K::kKeyUp, chord.key, 0, {}, line});
    for (auto m = chord.modifiers.rbegin(); m != chord.modifiers.rend(); ++m) out.push_back({K::kKeyUp, *m, 0, {}, line});
    out.push_back({K::kWait, {}, kPressGapNs, {}, line});
  } else if (command == "type") {
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.remove_suffix(1);
    if (rest.empty()) return "type needs text, e.g. 'type Hello'";
    std::string text(rest);
    for (size_t at = text.find("\\#"); at != std::string::npos; at = text.find("\\#", at + 1)) text.erase(at, 1);
    for (const char c : text) {
      const auto stroke = KeyForChar(c);
      if (!stroke || c == '\n' || c == '\r') {
        return "no key types the character '" + std::string(1, c) + "'; use press for keys";
      }
      AddPress(out, stroke->shift ? std::vector<Key>{keys::kShift} : std::vector<Key>{}, stroke->key, line);
    }
  } else if (command == "shot" || command == "text") {
    const std::string_view path = Trim(rest);
    if (path.empty()) return command + " needs a file name";
    if (command == "shot" && !ascii::Lower(path).ends_with(".png")) {
      return "shot writes a PNG picture: the name must end in .png, got '" + std::string(path) + "'";
    }
    out.push_back({command == "shot" ? K::kShot : K::kText, {}, 0, std::string(path), line});
  } else if (command == "ctrlbreak") {
    if (!Trim(rest).empty()) return "ctrlbreak takes nothing after it";
    out.push_back({K::kCtrlBreak, {}, 0, {}, line});
    out.push_back({K::kWait, {}, kPressNs + kPressGapNs, {}, line});
  } else {
    return "unknown command '" + command + "' (wait, press, hold, type, shot, text, ctrlbreak)";
  }
  return {};
}

}  // namespace

bool ParseDuration(std::string_view text, uint64_t& ns) {
  uint64_t scale = 0;
  if (text.size() > 2 && text.substr(text.size() - 2) == "ms") {
    scale = 1'000'000;
    text.remove_suffix(2);
  } else if (text.size() > 1 && text.back() == 's') {
    scale = 1'000'000'000;
    text.remove_suffix(1);
  } else {
    return false;
  }
  uint64_t whole = 0, frac = 0, fracScale = 1;
  size_t i = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    whole = whole * 10 + static_cast<uint64_t>(text[i] - '0');
    if (whole > kMaxDurationNs / scale) return false;
  }
  if (i == 0) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    const size_t start = i;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
      if (fracScale < 1'000'000'000) {
        frac = frac * 10 + static_cast<uint64_t>(text[i] - '0');
        fracScale *= 10;
      }
    }
    if (i == start) return false;
  }
  if (i != text.size()) return false;
  ns = whole * scale + frac * scale / fracScale;
  return true;
}

ParsedScript ParseScript(std::string_view text, std::string_view name) {
  ParsedScript result;
  int line = 0;
  // Editors on Windows start a UTF-8 file with a byte-order mark.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    ++line;
    const size_t nl = text.find('\n');
    std::string_view row = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    row = WithoutComment(row);
    const std::string_view trimmed = Trim(row);
    if (trimmed.empty()) continue;
    // Leading blanks are indentation; the text of 'type' keeps everything after its one blank.
    std::string_view rest = row.substr(static_cast<size_t>(trimmed.data() - row.data()));
    const std::string message = ParseLine(rest, line, result.actions);
    if (!message.empty()) {
      result.actions.clear();
      result.error = std::string(name) + ":" + std::to_string(line) + ": " + Printable(message);
      return result;
    }
  }
  return result;
}

ParsedScript LoadScript(const std::string& path) {
  ParsedScript r;
  // A directory opens as a stream and reads as nothing: an error, never an empty script.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    r.error = path + ": cannot read the script: " + std::strerror(EISDIR);
    return r;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    r.error = path + ": cannot read the script: " + std::strerror(errno);
    return r;
  }
  // A script is a few lines; anything larger (say /dev/zero) is no script, and reading it whole would
  // take the memory.
  std::string text(kScriptMostBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kScriptMostBytes) {
    r.error = path + ": cannot read the script: larger than " + std::to_string(kScriptMostBytes / 1024) + " KiB";
    return r;
  }
  return ParseScript(text, path);
}

}  // namespace pc
