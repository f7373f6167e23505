// vtxcheck: a second module of the same container and unit as the door. Its words are commands, run in order,
// each calling one VTXUNiT operation and printing what it gave, so a sysop (or a test) can check what the host
// and its users base answer.
#include "klavo/host/host.h"
#include "klavo/unit/vtxunit.h"

namespace {

constexpr const char* Bullet = "\xFE ";  // the filled square of code page 437
constexpr int16_t MostKeys = 32767;
constexpr int32_t KeyWait = 10;  // ms between empty reads of readkeys

// Arguments of a command, as the words that follow it.
using Arguments = char* const*;

bool IsDigits(const char* s, int most) {
  const int n = BoundedLength(s, most + 1);
  if (n == 0 || n > most) return false;
  for (int i = 0; i < n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

bool IsHexDigits(const char* s, int most) {
  const int n = BoundedLength(s, most + 1);
  if (n == 0 || n > most) return false;
  for (int i = 0; i < n; ++i) {
    const char c = s[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool IsEffect(const char* s) { return s[0] >= '0' && s[0] <= '2' && s[1] == '\0'; }

// "WORD ARG...: " before a result.
void Echo(const char* word, Arguments args, int count) {
  HostPrint("%s", word);
  for (int i = 0; i < count; ++i) HostPrint(" %s", args[i]);
  HostPrint(": ");
}

void RunStart(Arguments) {
  UnitStart();  // ends the module here when the caller lacks the attribute
  HostPrint("start: done\n");
}

void RunWipe(Arguments args) {
  if (args == nullptr) {
    WipeScreen();
    return;
  }
  SetBackground(0);
  WipeEffect(static_cast<int16_t>(args[0][0] - '0'));
}

void RunShow(Arguments args) { ShowFile(args[0]); }

void RunFindUser(Arguments args) {
  const int32_t index = FindUser(args[0]);
  Echo("finduser", args, 1);
  HostPrint("%ld\n", static_cast<long>(index));
}

void RunFindLine(Arguments args) {
  const uint8_t result = FindLineInFile(args[0], args[1]);
  Echo("findline", args, 2);
  HostPrint("%d\n", result);
}

void RunLacks(Arguments args) {
  const uint8_t result = LacksUserFlags(HexToLong(args[0]));
  Echo("lacks", args, 1);
  HostPrint("%d\n", result);
}

void RunReadKeys(Arguments args) {
  const int16_t wanted = HostParseInt(args[0]);
  Echo("readkeys", args, 1);
  for (int16_t got = 0; got < wanted;) {
    const uint16_t key = ReadKey();
    if (key == 0) {
      HostDelay(KeyWait);
      continue;
    }
    HostPrint(got == 0 ? "%04X" : " %04X", static_cast<unsigned>(key));
    ++got;
  }
  HostPrint("\n");
}

void RunStuff(Arguments args) {
  StuffLine(args[0]);
  Echo("stuff", args, 1);
  HostPrint("done\n");
}

bool AnyWord(Arguments) { return true; }
bool KeyCount(Arguments args) { return IsDigits(args[0], 5) && HostParseInt(args[0]) >= 1; }
bool FlagSet(Arguments args) { return IsHexDigits(args[0], 8); }

struct Command {
  const char* word;
  int arguments;             // words it takes
  bool (*valid)(Arguments);  // are they right
  void (*run)(Arguments);    // wipe gets null for "no effect given"
};

constexpr Command Commands[] = {
    {"start", 0, AnyWord, RunStart},
    {"wipe", 0, AnyWord, RunWipe},  // and an effect digit when one follows
    {"show", 1, AnyWord, RunShow},
    {"finduser", 1, AnyWord, RunFindUser},
    {"findline", 2, AnyWord, RunFindLine},
    {"lacks", 1, FlagSet, RunLacks},
    {"readkeys", 1, KeyCount, RunReadKeys},
    {"stuff", 1, AnyWord, RunStuff},
};

bool SameWord(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

// Command words are matched exactly, in lower case.
const Command* Find(const char* word) {
  for (const Command& c : Commands)
    if (SameWord(word, c.word)) return &c;
  return nullptr;
}

void UsageScreen(const char* problem, const char* word) {
  HostPrint(Bullet);
  HostPrint("VTXCHECK: runs the VTXUNiT services, one command at a time\n");
  if (problem != nullptr) {
    HostPrint(Bullet);
    HostPrint("%s: %s\n", problem, word);
  }
  HostPrint(Bullet);
  HostPrint("USAGE : VTXCHECK <command> [<command>...]\n"
            "  start               install the key hook; ends here when the caller lacks ANSI (attribute bit 1)\n"
            "  wipe [0|1|2]        wipe rows 1-24: the effect of the current second, or the one given\n"
            "  show FILE           show FILE as the host shows a backdrop\n"
            "  finduser NAME       record index of NAME by name, else by alias; -1 when none\n"
            "  findline TEXT FILE  0 when a line of FILE (below the home directory) is TEXT, else 1\n"
            "  lacks FLAGS         1 when the caller holds none of FLAGS (1-8 hex digits, bit 0 = 1), else 0\n"
            "  readkeys N          wait for N keys and show their codes in hex\n"
            "  stuff TEXT          put TEXT and a carriage return into the local keyboard buffer\n");
}

// Walks the words: checks them all when run is false, runs them when it is true. False at the first bad word.
bool Walk(int argc, char** argv, bool run) {
  for (int i = 1; i < argc;) {
    const Command* command = Find(argv[i]);
    if (command == nullptr) {
      if (!run) UsageScreen("unknown command", argv[i]);
      return false;
    }
    Arguments args = argv + i + 1;
    int taken = command->arguments;
    if (command->run == RunWipe && i + 1 < argc && IsEffect(argv[i + 1])) taken = 1;
    if (i + taken >= argc || !command->valid(args)) {
      if (!run) UsageScreen("wrong or missing words after", argv[i]);
      return false;
    }
    if (run) command->run(taken == 0 ? nullptr : args);
    i += 1 + taken;
  }
  return true;
}

}  // namespace

void DoorMain(int argc, char** argv) {
  if (argv == nullptr || argc < 2) {
    UsageScreen(nullptr, nullptr);
    return;
  }
  if (Walk(argc, argv, false)) Walk(argc, argv, true);
}
