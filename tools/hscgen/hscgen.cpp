// hscgen [--patterns N] [--symbol NAME] [--include HEADER] SCORE OUT.cpp OUT.hsc
// Reads a text score (instruments, patterns, order list; the format is described at the
// top of the score itself) and writes the HSC-Tracker module twice: as a C++ source
// defining `extern const uint8_t NAME[size]` and as a plain .hsc file any HSC player reads.
// A broken score stops the build with "SCORE:LINE:COLUMN: error: ..." and writes nothing.
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Module layout as the HSC player reads it.
constexpr int kInstrumentSlots = 128, kInstrumentBytes = 12;
constexpr int kOrderOffset = kInstrumentSlots * kInstrumentBytes;  // 1536
constexpr int kOrderBytes = 51;
constexpr int kPatternOffset = kOrderOffset + kOrderBytes;  // 1587
constexpr int kRows = 64, kChannels = 9, kCellBytes = 2;
constexpr int kPatternBytes = kRows * kChannels * kCellBytes;  // 1152
constexpr int kMaxPatterns = 25;              // the player loads no more than this
constexpr int kMaxOrders = kOrderBytes - 1;   // room for the end marker
// A note byte is at most 96, so none of these three markers can be mistaken for a note. In a cell
// whose first byte is kInstrumentCell, the second byte is an instrument slot rather than an
// effect.
constexpr uint8_t kOrderEnd = 0xFF, kKeyOff = 0x7F, kInstrumentCell = 0x80;

// Both numbers count from 1 in a real position; main prints them as SCORE:LINE:COLUMN.
struct Pos {
  int line = 0, col = 0;
};

struct Error {
  Pos pos;
  std::string message;
};

// One word of a line and the column (1-based) where it starts.
struct Token {
  std::string text;
  int col = 0;
};

struct Operator {
  // -1 means "not given yet". OperatorLine refuses a line that leaves one of these six below zero,
  // so Build never packs a negative value.
  int mult = -1, level = -1, attack = -1, decay = -1, sustain = -1, release = -1;
  // These two may be left out and then stay 0.
  int wave = 0, ksl = 0;
  bool tremolo = false, vibrato = false, sustained = false, ksr = false;
  // Set as soon as the operator's line is met. It catches a second line for the same operator, and
  // CloseBlock uses it to find a missing one.
  bool given = false;
};

struct Instrument {
  std::string name;
  // Index of the 12-byte record in the module, so two instruments must not share it.
  int slot = 0;
  Pos pos;
  Operator mod, car;
  int feedback = 0, connection = 0;
};

// The instrument stays a name until Build, which lets a pattern use an instrument that is defined
// further down the score.
struct Cell {
  uint8_t note = 0, effect = 0;
  std::string instrument;  // set for an instrument change cell, resolved at the end
  Pos pos;
};

struct Pattern {
  std::string name;
  Pos pos;
  // Rows are appended in order and only when complete, so the size is also the number of the row
  // expected next.
  std::vector<std::array<Cell, kChannels>> rows;
};

// Names are looked up in Build, so the order list may stand before the patterns it plays.
struct OrderEntry {
  std::string name;
  Pos pos;
};

struct Score {
  std::vector<Instrument> instruments;
  std::vector<Pattern> patterns;
  std::vector<OrderEntry> order;
  // Where errors about the whole score point: column 1 of the line after the last one, so 121:1
  // for a score of 120 lines.
  Pos end;
};

// Splits at blanks, dropping a '#' comment (a '#' at the start or after a blank; the '#'
// of a sharp note is glued to its letter and stays).
std::vector<Token> Words(std::string_view line, int firstCol = 1) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size()) {
    // The cast matters here and in the other character tests: a plain char may be negative, and
    // the <cctype> functions are undefined for such values.
    if (std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    const size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    // firstCol shifts the columns when only a part of a line is split. For a cell text "C-4 A8"
    // that starts at column 6, the words are reported at columns 6 and 10.
    out.push_back({std::string(line.substr(start, i - start)), firstCol + static_cast<int>(start)});
  }
  return out;
}

// The line up to a '#' comment.
std::string_view StripComment(std::string_view line) {
  // Must follow the same rule as Words, or a row and its cells would disagree on where the comment
  // begins. "C#4" passes because the '#' follows a letter.
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1])))) return line.substr(0, i);
  return line;
}

// A name can hold neither blanks nor '|', so it stays one word and fits inside a cell.
bool IsName(const std::string& s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  return true;
}

// Accepts digits alone, without a sign, so a result is never negative and callers need to test
// just the upper bound. Leading zeros are fine: "07" is 7.
std::optional<int> ParseInt(const std::string& s) {
  // Four digits give 9999 at most, so the sum below cannot overflow.
  if (s.empty() || s.size() > 4) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Reads the score line by line. block_ says whether an instrument or a pattern is open, and the
// open one is the last element of its vector in the Score. Call Line for each line in order, stop
// at the first false, and call Finish once if there was none. The Score is held by reference and
// must outlive the parser.
class Parser {
 public:
  explicit Parser(Score& score) : score_(score) {}

  // Returns false after the first error, which is left in error().
  bool Line(int number, const std::string& text) {
    // Set before anything can fail, because Fail takes the line number from here.
    line_ = number;
    const std::vector<Token> words = Words(text);
    // Blank and comment lines leave the open block open.
    if (words.empty()) return true;
    const std::string& head = words[0].text;
    if (head == "instrument") return StartInstrument(words);
    if (head == "pattern") return StartPattern(words);
    if (head == "order") return OrderLine(words);
    if (head == "modulator" || head == "carrier") return OperatorLine(words);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (head.rfind("feedback=", 0) == 0 || head.rfind("connection=", 0) == 0) return ChannelLine(words);
    // A row gets the raw text because its cells are split at '|' and not at blanks. In "00|C-4"
    // the first word is the whole text, so the word list would be of no use; words[0] just
    // supplies a column for errors.
    if (std::isdigit(static_cast<unsigned char>(head[0]))) return RowLine(text, words[0]);
    return Fail(words[0].col, "unexpected '" + head + "' (expected instrument, pattern, order or a row)");
  }

  // The last block has no following header to close it, so a final pattern with 63 rows would go
  // unnoticed without this call.
  bool Finish(int lastLine) {
    line_ = lastLine;
    if (!CloseBlock()) return false;
    score_.end = {lastLine + 1, 1};
    return true;
  }

  const Error& error() const { return error_; }

 private:
  // None holds before the first block and after an order line; operator, channel and row lines are
  // refused then.
  enum class Block { None, Instrument, Pattern };

  // Returns false so that a caller can record the error and leave in one statement.
  bool Fail(int col, std::string message) {
    error_ = {{line_, col}, std::move(message)};
    return false;
  }
  // For errors that belong to an earlier line than the current one, such as the header of an
  // incomplete block.
  bool FailAt(Pos pos, std::string message) {
    error_ = {pos, std::move(message)};
    return false;
  }

  // Checks that the block just left is complete.
  bool CloseBlock() {
    // back() is valid in both branches, since block_ is set only after the new element has been
    // pushed.
    if (block_ == Block::Instrument) {
      const Instrument& in = score_.instruments.back();
      if (!in.mod.given) return FailAt(in.pos, "instrument '" + in.name + "' has no modulator line");
      if (!in.car.given) return FailAt(in.pos, "instrument '" + in.name + "' has no carrier line");
    } else if (block_ == Block::Pattern) {
      const Pattern& p = score_.patterns.back();
      if (p.rows.size() != kRows)
        return FailAt(p.pos, "pattern '" + p.name + "' has " + std::to_string(p.rows.size()) +
                                 " rows; a pattern has exactly 64 (00 to 63)");
    }
    block_ = Block::None;
    return true;
  }

  bool StartInstrument(const std::vector<Token>& w) {
    // The previous block is checked first, so its missing parts are reported before any mistake in
    // this header.
    if (!CloseBlock()) return false;
    if (w.size() != 3) return Fail(w[0].col, "expected: instrument <slot 0-127> <name>");
    const auto slot = ParseInt(w[1].text);
    if (!slot || *slot >= kInstrumentSlots) return Fail(w[1].col, "instrument slot must be 0 to 127, not '" + w[1].text + "'");
    if (!IsName(w[2].text)) return Fail(w[2].col, "bad instrument name '" + w[2].text + "' (letter, then letters, digits, _ or -)");
    // Both must be unique. Two instruments in one slot would overwrite the same 12 bytes, and
    // Build's map from name to slot can keep one entry per name.
    for (const Instrument& in : score_.instruments) {
      if (in.slot == *slot) return Fail(w[1].col, "slot " + w[1].text + " is already instrument '" + in.name + "'");
      if (in.name == w[2].text) return Fail(w[2].col, "instrument '" + in.name + "' is defined twice");
    }
    Instrument in;
    in.name = w[2].text;
    in.slot = *slot;
    in.pos = {line_, w[0].col};
    score_.instruments.push_back(in);
    block_ = Block::Instrument;
    return true;
  }

  // "key=value" with value a number in [0, max].
  bool KeyValue(const Token& t, std::string& key, int& value, int& valueCol) {
    // The token must contain '='; both callers test that first. For "level=63" at column 5, eq is
    // 5 and the value starts at column 11.
    const size_t eq = t.text.find('=');
    key = t.text.substr(0, eq);
    valueCol = t.col + static_cast<int>(eq) + 1;
    const auto v = ParseInt(t.text.substr(eq + 1));
    if (!v) return Fail(valueCol, "'" + key + "' needs a number, not '" + t.text.substr(eq + 1) + "'");
    // The upper limit depends on the key, so the callers check it and use valueCol to point at the
    // number.
    value = *v;
    return true;
  }

  bool OperatorLine(const std::vector<Token>& w) {
    if (block_ != Block::Instrument) return Fail(w[0].col, "'" + w[0].text + "' outside an instrument");
    Instrument& in = score_.instruments.back();
    // A reference into the stored instrument, so the settings below go straight into the score.
    Operator& op = w[0].text == "modulator" ? in.mod : in.car;
    if (op.given) return Fail(w[0].col, "second " + w[0].text + " line in instrument '" + in.name + "'");
    op.given = true;
    struct Field {
      const char* key;
      // A pointer to member lets one loop store any of the settings; a new numeric setting needs
      // just a row in the table.
      int Operator::*member;
      // These limits match the width of the bit fields: 15 fills 4 bits, 63 fills 6 and 3 fills 2.
      // Flags, Level and Build shift and OR without masking, so a larger value would spill into
      // its neighbour.
      int max;
    };
    static constexpr Field kFields[] = {
        {"mult", &Operator::mult, 15},   {"level", &Operator::level, 63},     {"attack", &Operator::attack, 15},
        {"decay", &Operator::decay, 15}, {"sustain", &Operator::sustain, 15}, {"release", &Operator::release, 15},
        {"wave", &Operator::wave, 3},    {"ksl", &Operator::ksl, 3},
    };
    // Word 0 is the operator's name. Settings may come in any order, and if one is repeated the
    // last value counts.
    for (size_t i = 1; i < w.size(); ++i) {
      const Token& t = w[i];
      if (t.text == "tremolo") op.tremolo = true;
      else if (t.text == "vibrato") op.vibrato = true;
      else if (t.text == "sustained") op.sustained = true;
      else if (t.text == "ksr") op.ksr = true;
      else if (t.text.find('=') != std::string::npos) {
        std::string key;
        int value = 0, col = 0;
        if (!KeyValue(t, key, value, col)) return false;
        const Field* f = nullptr;
        for (const Field& k : kFields)
          if (key == k.key) f = &k;
        if (!f) return Fail(t.col, "unknown operator setting '" + key + "'");
        if (value > f->max) return Fail(col, key + " must be 0 to " + std::to_string(f->max) + ", not " + std::to_string(value));
        op.*(f->member) = value;
      } else {
        return Fail(t.col, "unknown operator word '" + t.text + "' (flags: tremolo vibrato sustained ksr)");
      }
    }
    // Finds settings still at -1. wave and ksl start at 0 and therefore pass when omitted.
    for (const Field& k : kFields)
      if (op.*(k.member) < 0) return Fail(w[0].col, w[0].text + " line lacks " + k.key + "=");
    return true;
  }

  bool ChannelLine(const std::vector<Token>& w) {
    if (block_ != Block::Instrument) return Fail(w[0].col, "'" + w[0].text + "' outside an instrument");
    Instrument& in = score_.instruments.back();
    // Starts at word 0 because the head of this line is itself a setting. Both settings may share
    // a line or stand on separate ones.
    for (const Token& t : w) {
      // The values of connection are words, so they are matched whole here instead of going
      // through KeyValue, which takes numbers.
      if (t.text == "connection=fm" || t.text == "connection=add") {
        in.connection = t.text == "connection=add" ? 1 : 0;
        continue;
      }
      // 11 is the length of "connection=", which puts the error on the value.
      if (t.text.rfind("connection=", 0) == 0) return Fail(t.col + 11, "connection is fm or add, not '" + t.text.substr(11) + "'");
      if (t.text.rfind("feedback=", 0) != 0) return Fail(t.col, "unexpected '" + t.text + "' (feedback=0-7 connection=fm|add)");
      std::string key;
      int value = 0, col = 0;
      if (!KeyValue(t, key, value, col)) return false;
      // Feedback has three bits; Build places them above the connection bit.
      if (value > 7) return Fail(col, "feedback must be 0 to 7, not " + std::to_string(value));
      in.feedback = value;
    }
    return true;
  }

  bool StartPattern(const std::vector<Token>& w) {
    if (!CloseBlock()) return false;
    if (w.size() != 2 || !IsName(w[1].text)) return Fail(w[0].col, "expected: pattern <name>");
    // Order entries refer to patterns by name, so a second pattern with the same name would make
    // them ambiguous.
    for (const Pattern& p : score_.patterns)
      if (p.name == w[1].text) return Fail(w[1].col, "pattern '" + p.name + "' is defined twice");
    if (score_.patterns.size() == kMaxPatterns) return Fail(w[0].col, "too many patterns: the player reads at most 25");
    Pattern p;
    p.name = w[1].text;
    p.pos = {line_, w[0].col};
    score_.patterns.push_back(p);
    block_ = Block::Pattern;
    return true;
  }

  // Several order lines add up to one list. The line also ends the open block, so rows cannot
  // continue after it.
  bool OrderLine(const std::vector<Token>& w) {
    if (!CloseBlock()) return false;
    for (size_t i = 1; i < w.size(); ++i) {
      // Tested before each push, so the error points at the 51st name itself. With at most 50
      // entries the last order byte keeps its end marker.
      if (score_.order.size() == kMaxOrders) return Fail(w[i].col, "order list too long: at most 50 entries");
      score_.order.push_back({w[i].text, {line_, w[i].col}});
    }
    return true;
  }

  // "C-4", "C#4": byte = 12 * octave + semitone from C, so C#0 is 1 and C-8 is 96.
  bool Note(const Token& t, uint8_t& out) {
    // The index in this table is the semitone above C. Black keys are written as sharps; there are
    // no flats.
    static constexpr std::string_view kNames[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    if (t.text == "---") return out = 0, true;
    if (t.text == "^^^") return out = kKeyOff, true;
    if (t.text.size() == 3 && std::isdigit(static_cast<unsigned char>(t.text[2]))) {
      std::string name = t.text.substr(0, 2);
      // Only the letter is folded to upper case, so "c#4" reads the same as "C#4".
      name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
      for (int s = 0; s < 12; ++s) {
        if (name != kNames[s]) continue;
        // F#2 is 12 * 2 + 6 = 30, and C-4 is 48.
        const int b = 12 * (t.text[2] - '0') + s;
        // C-0 would give 0, the byte that already means "no note", so the range starts at C#0. At
        // the top, C#8 would be 97.
        if (b < 1 || b > 96) return Fail(t.col, "note " + t.text + " is out of range (C#0 to C-8)");
        out = static_cast<uint8_t>(b);
        return true;
      }
    }
    return Fail(t.col, "bad note '" + t.text + "' (like C-4 or F#2, --- for none, ^^^ for key off, @name for an instrument)");
  }

  bool Effect(const Token& t, uint8_t& out) {
    // Gives the digit's value, or -1 for a character that is not a hex digit.
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    if (t.text.size() != 2 || hex(t.text[0]) < 0 || hex(t.text[1]) < 0)
      return Fail(t.col, "bad effect '" + t.text + "' (two hex digits, like A8)");
    const int v = hex(t.text[0]) * 16 + hex(t.text[1]);
    const int high = v >> 4, low = v & 15;
    // A8 has high digit A and passes. 67 passes but 68 fails on its low digit, and 02 fails
    // because only 00 and 01 are accepted among the values below 10. 00 is the same as writing no
    // effect.
    const bool ok = v <= 0x01 || high == 0x1 || high == 0x2 || (high == 0x6 && low <= 7) || high == 0xA ||
                    high == 0xB || high == 0xC || high == 0xD || high == 0xF;
    if (!ok) return Fail(t.col, "effect " + t.text + " is not one this tune may use (01, 1x, 2x, 60-67, Ax, Bx, Cx, Dx, Fx)");
    out = static_cast<uint8_t>(v);
    return true;
  }

  bool ParseCell(std::string_view text, int col, Cell& cell) {
    // Passing the field's column makes the words carry columns of the whole line.
    const std::vector<Token> w = Words(text, col);
    cell.pos = {line_, col};
    if (w.empty()) return true;  // a blank cell is the same as ---
    // Build may reject this cell much later, so its position is moved from the start of the field
    // to the first word.
    cell.pos.col = w[0].col;
    if (w[0].text[0] == '@') {
      const std::string name = w[0].text.substr(1);
      // A lone "@" leaves an empty name, which IsName refuses.
      if (!IsName(name)) return Fail(w[0].col, "bad instrument name after @");
      if (w.size() > 1) return Fail(w[1].col, "an instrument change fills its cell: no effect beside it");
      // The second byte will carry the slot number once Build knows it, which is why no effect
      // fits beside an instrument change.
      cell.note = kInstrumentCell;
      cell.instrument = name;
      return true;
    }
    if (!Note(w[0], cell.note)) return false;
    if (w.size() > 2) return Fail(w[2].col, "unexpected '" + w[2].text + "' (a cell is a note and an optional effect)");
    if (w.size() == 2 && !Effect(w[1], cell.effect)) return false;
    return true;
  }

  bool RowLine(const std::string& text, const Token& first) {
    if (block_ != Block::Pattern) return Fail(first.col, "a row outside a pattern");
    Pattern& p = score_.patterns.back();
    // Cells are the fields between '|'; the first field is the row number.
    std::vector<std::pair<std::string_view, int>> fields;
    size_t start = 0;
    // The comment goes before the split, so a '|' inside it does not count as a channel.
    const std::string_view line = StripComment(text);
    for (;;) {
      const size_t bar = line.find('|', start);
      fields.push_back({line.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start),
                        static_cast<int>(start) + 1});
      if (bar == std::string_view::npos) break;
      start = bar + 1;
    }
    // Nothing after a closing '|' is no tenth channel.
    if (fields.size() == kChannels + 2 && Words(fields.back().first).empty()) fields.pop_back();
    const std::vector<Token> number = Words(fields[0].first, fields[0].second);
    // Exactly one word may stand before the first '|'.
    const auto row = number.size() == 1 ? ParseInt(number[0].text) : std::nullopt;
    if (!row) return Fail(first.col, "a row starts with its number, then '|'");
    // Comes before the number check, so a row 64 is reported as one too many and not as a
    // mismatch.
    if (p.rows.size() == kRows) return Fail(first.col, "pattern '" + p.name + "' already has 64 rows");
    // Rows must run from 0 without gaps or repeats. The numbers are compared as values, so "7" and
    // "07" both match.
    if (*row != static_cast<int>(p.rows.size()))
      return Fail(number[0].col, "row " + number[0].text + " where row " + std::to_string(p.rows.size()) + " belongs");
    // Nine channels plus the row number make 10 fields; a row with 8 channels has 9 fields and is
    // reported as 8.
    if (fields.size() != kChannels + 1)
      return Fail(first.col, "row has " + std::to_string(fields.size() - 1) + " channels; it needs 9, separated by '|'");
    // Filled aside and appended once all nine cells have parsed, so the pattern does not receive
    // half a row.
    std::array<Cell, kChannels> cells{};
    for (int ch = 0; ch < kChannels; ++ch)
      if (!ParseCell(fields[ch + 1].first, fields[ch + 1].second, cells[ch])) return false;
    p.rows.push_back(cells);
    return true;
  }

  Score& score_;
  Error error_;
  Block block_ = Block::None;
  int line_ = 0;
};

uint8_t Flags(const Operator& op) {
  // One bit per flag from bit 7 down to bit 4, with mult in the low four. Tremolo and sustained
  // with mult 2 give 0x80 + 0x20 + 2 = 0xA2.
  return static_cast<uint8_t>((op.tremolo << 7) | (op.vibrato << 6) | (op.sustained << 5) | (op.ksr << 4) | op.mult);
}

// The loader exchanges bits 6 and 7 of the level bytes; store them pre-exchanged.
uint8_t Level(const Operator& op) {
  const int v = (op.ksl << 6) | op.level;
  // Bit 7 is flipped when bit 6 is set, and bit 6 itself stays, so applying the same step again
  // restores v. With ksl 1 and level 10, v is 0x4A and 0xCA is stored; with ksl 2, bit 6 is clear
  // and the byte is stored unchanged.
  return static_cast<uint8_t>(v ^ ((v & 0x40) << 1));
}

// Resolves the names and lays out the bytes. It needs a score that passed Parser::Finish, because
// it indexes 64 rows in each pattern without checking. When it returns an error, module may be
// partly filled and must not be used.
std::optional<Error> Build(const Score& score, int wantPatterns, std::vector<uint8_t>& module) {
  if (score.patterns.empty()) return Error{score.end, "the score has no pattern"};
  // A wantPatterns of 0 accepts any number of patterns.
  if (wantPatterns > 0 && static_cast<int>(score.patterns.size()) != wantPatterns)
    return Error{score.end, "the module needs exactly " + std::to_string(wantPatterns) + " patterns; the score has " +
                                std::to_string(score.patterns.size())};
  if (score.order.empty()) return Error{score.end, "the score has no order list"};

  // Zero fill covers the slots that no instrument uses. Two patterns give 1587 + 2 * 1152 = 3891
  // bytes.
  module.assign(kPatternOffset + score.patterns.size() * kPatternBytes, 0);
  std::map<std::string, int> slots;
  for (const Instrument& in : score.instruments) {
    // Slot 5 starts at byte 60.
    uint8_t* b = &module[static_cast<size_t>(in.slot) * kInstrumentBytes];
    // In each pair of bytes the carrier comes before the modulator.
    b[0] = Flags(in.car);
    b[1] = Flags(in.mod);
    b[2] = Level(in.car);
    b[3] = Level(in.mod);
    // Two 4-bit values share a byte: attack 15 and decay 2 give 0xF2.
    b[4] = static_cast<uint8_t>(in.car.attack << 4 | in.car.decay);
    b[5] = static_cast<uint8_t>(in.mod.attack << 4 | in.mod.decay);
    b[6] = static_cast<uint8_t>(in.car.sustain << 4 | in.car.release);
    b[7] = static_cast<uint8_t>(in.mod.sustain << 4 | in.mod.release);
    b[8] = static_cast<uint8_t>(in.feedback << 1 | in.connection);
    b[9] = static_cast<uint8_t>(in.car.wave);
    b[10] = static_cast<uint8_t>(in.mod.wave);
    b[11] = 0;  // fine tune
    slots[in.name] = in.slot;
  }

  std::map<std::string, int> numbers;
  // A pattern's number is its place in the score. The loop that writes the cells uses the same
  // index for the offset, so the two must stay in step.
  for (size_t p = 0; p < score.patterns.size(); ++p) numbers[score.patterns[p].name] = static_cast<int>(p);
  // The whole list is filled with end markers first, so whatever follows the last entry ends the
  // song.
  for (int i = 0; i < kOrderBytes; ++i) module[kOrderOffset + i] = kOrderEnd;
  for (size_t i = 0; i < score.order.size(); ++i) {
    const auto it = numbers.find(score.order[i].name);
    if (it == numbers.end()) return Error{score.order[i].pos, "unknown pattern '" + score.order[i].name + "' in the order list"};
    module[kOrderOffset + i] = static_cast<uint8_t>(it->second);
  }

  for (size_t p = 0; p < score.patterns.size(); ++p) {
    for (int row = 0; row < kRows; ++row) {
      for (int ch = 0; ch < kChannels; ++ch) {
        const Cell& c = score.patterns[p].rows[row][ch];
        // Pattern 1, row 2, channel 3 lies at 1587 + 1152 + (2 * 9 + 3) * 2 = 2781.
        uint8_t* b = &module[kPatternOffset + p * kPatternBytes + static_cast<size_t>(row * kChannels + ch) * kCellBytes];
        b[0] = c.note;
        b[1] = c.effect;
        // Dx continues at position x + 1, counted from 0. D3 lands on 4 and so needs at least five
        // entries in the order list.
        if ((c.effect >> 4) == 0xD && (c.effect & 15) + 1 >= static_cast<int>(score.order.size()))
          return Error{c.pos, "jump D" + std::string(1, "0123456789ABCDEF"[c.effect & 15]) + " lands on position " +
                                  std::to_string((c.effect & 15) + 1) + ", past the order list's end"};
        if (c.note == kInstrumentCell) {
          const auto it = slots.find(c.instrument);
          if (it == slots.end()) return Error{c.pos, "unknown instrument '" + c.instrument + "'"};
          // Replaces the effect byte, which ParseCell left at 0 for this kind of cell.
          b[1] = static_cast<uint8_t>(it->second);
        }
      }
    }
  }
  return std::nullopt;
}

// Writes beside the target and renames, so a failed run never leaves half a file.
bool WriteFile(const std::string& path, const std::string& data) {
  // Same directory as the target, so the rename does not have to cross file systems.
  const std::string tmp = path + ".tmp";
  {
    // Binary mode keeps module bytes that look like line ends unchanged. The flush brings out
    // write errors before the rename, and the enclosing braces close the file first.
    std::ofstream os(tmp, std::ios::binary | std::ios::trunc);
    if (!os || !os.write(data.data(), static_cast<std::streamsize>(data.size())) || !os.flush()) return false;
  }
  // With an error code the rename reports failure through the return value instead of throwing.
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

std::string CppSource(const std::vector<uint8_t>& module, const std::string& symbol, const std::string& header,
                      const std::string& scorePath) {
  std::ostringstream os;
  os << "// Generated by hscgen from " << std::filesystem::path(scorePath).filename().string()
     << "; edit the score, not this file.\n";
  if (!header.empty()) os << "#include \"" << header << "\"\n";
  // A const object at namespace scope has internal linkage by default; extern makes the array
  // visible to other source files.
  os << "#include <cstdint>\n\nextern const uint8_t " << symbol << "[" << module.size() << "] = {\n";
  char cell[8];
  for (size_t i = 0; i < module.size(); ++i) {
    std::snprintf(cell, sizeof cell, "0x%02X,", module[i]);
    // Breaks the line after 18 values. The second condition ends the last line when it is shorter.
    os << (i % 18 == 0 ? "  " : " ") << cell << (i % 18 == 17 || i + 1 == module.size() ? "\n" : "");
  }
  os << "};\n";
  return os.str();
}

// Status 2 means a wrong command line; main returns 1 for a bad score or a file it cannot read or
// write.
int Usage() {
  std::fprintf(stderr, "usage: hscgen [--patterns N] [--symbol NAME] [--include HEADER] SCORE OUT.cpp OUT.hsc\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int wantPatterns = 0;
  std::string symbol = "MusicModule", header;
  std::vector<std::string> files;
  // Options and file names may be mixed; the file names keep their order as SCORE, OUT.cpp,
  // OUT.hsc.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--patterns" || a == "--symbol" || a == "--include") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "--symbol") symbol = v;
      else if (a == "--include") header = v;
      else if (const auto n = ParseInt(v); n && *n >= 1 && *n <= kMaxPatterns) wantPatterns = *n;
      else return Usage();
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 3) return Usage();
  const std::string& scorePath = files[0];

  std::ifstream in(scorePath);
  if (!in) {
    std::fprintf(stderr, "%s: error: cannot read the score\n", scorePath.c_str());
    return 1;
  }
  Score score;
  Parser parser(score);
  std::string line;
  int number = 0;
  bool ok = true;
  while (ok && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Incremented before the call, so the first line is number 1.
    ok = parser.Line(++number, line);
  }
  std::optional<Error> error;
  // Finish must not run after a failed line: it could replace the first error with a complaint
  // about the block that was cut short.
  if (!ok || !parser.Finish(number)) error = parser.error();
  std::vector<uint8_t> module;
  // Skipped after a parse error, since Build relies on complete patterns.
  if (!error) error = Build(score, wantPatterns, module);
  if (error) {
    std::fprintf(stderr, "%s:%d:%d: error: %s\n", scorePath.c_str(), error->pos.line, error->pos.col,
                 error->message.c_str());
    return 1;
  }

  // Reached only with a complete module, so a broken score leaves both existing outputs untouched.
  if (!WriteFile(files[2], std::string(module.begin(), module.end()))) {
    std::fprintf(stderr, "hscgen: cannot write %s\n", files[2].c_str());
    return 1;
  }
  if (!WriteFile(files[1], CppSource(module, symbol, header, scorePath))) {
    std::fprintf(stderr, "hscgen: cannot write %s\n", files[1].c_str());
    return 1;
  }
  return 0;
}
