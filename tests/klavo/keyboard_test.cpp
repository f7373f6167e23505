// VTXUNiT's keyboard against the recording host: the ESC "[" decoding and its poll counts, the hook key, the
// arrow folding, and keys stuffed into (and flushed from) the host's local keyboard buffer.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "klavo/host/host.h"
#include "klavo/unit/vtxunit.h"
#include "sequence.h"

namespace {

class Keyboard : public ::testing::Test {
 protected:
  HostContext host;
  void SetUp() override {
    HookKeyPending = 0;
    HookKey = 0;
    host.keyAfterPolls = 0;  // no key but the ones a test gives
    InstallRecordingHost(host);
  }
};

std::deque<int16_t> Polls(std::initializer_list<int16_t> answers, int zerosAfter = 0, int16_t last = 0) {
  std::deque<int16_t> d(answers);
  d.insert(d.end(), static_cast<std::size_t>(zerosAfter), int16_t{0});
  if (last != 0) d.push_back(last);
  return d;
}

struct ReadCase {
  const char* what;
  std::deque<int16_t> polls;  // what HostPollKey answers, then 0 for ever
  uint16_t hookKey;           // waiting hook key, 0: none
  uint16_t result;
  long pollsMade;
  bool hookStillPending;
};

TEST_F(Keyboard, ReadKey) {
  const ReadCase cases[] = {
      {"ESC [ A is Up", Polls({27, '[', 'A'}), 0, 0x4800, 3, false},
      {"ESC [ B is Down", Polls({27, '[', 'B'}), 0, 0x5000, 3, false},
      {"ESC [ C is Right", Polls({27, '[', 'C'}), 0, 0x4D00, 3, false},
      {"ESC [ D is Left", Polls({27, '[', 'D'}), 0, 0x4B00, 3, false},
      {"ESC [ H is Home", Polls({27, '[', 'H'}), 0, 0x4700, 3, false},
      {"ESC [ K is End", Polls({27, '[', 'K'}), 0, 0x4F00, 3, false},
      {"ESC [ E is the byte itself", Polls({27, '[', 'E'}), 0, 'E', 3, false},
      {"ESC [ G is the byte itself", Polls({27, '[', 'G'}), 0, 'G', 3, false},
      {"a plain key", Polls({'q'}), 0, 'q', 1, false},
      {"0xE1 reads 0xFFE1", Polls({0xE1}), 0, 0xFFE1, 1, false},
      {"only the low byte of a poll counts", Polls({0x0141}), 0, 'A', 1, false},
      {"nothing: 0 after one poll", Polls({}), 0, 0, 1, false},
      {"ESC alone: 1000 empty polls give ESC", Polls({27}), 0, 0x1B, 1001, false},
      {"ESC, a byte at the 1000th poll: the ESC is lost", Polls({27}, 999, 'x'), 0, 'x', 1001, false},
      {"ESC, a byte after the 1000th poll: ESC", Polls({27}, 1000, 'x'), 0, 0x1B, 1001, false},
      {"ESC then another byte loses the ESC", Polls({27, 'x'}), 0, 'x', 2, false},
      {"ESC [ then an empty poll loses both", Polls({27, '['}), 0, 0, 3, false},
      {"ESC [ then an empty poll gives the hook key", Polls({27, '['}), 0x3B00, 0x3B00, 3, false},
      {"the hook key when the caller sent nothing", Polls({}), 0x4900, 0x4900, 1, false},
      {"a caller's key wins over a waiting hook key", Polls({'z'}), 0x3B00, 'z', 1, true},
      {"the ESC wait does not look at the hook key", Polls({27}), 0x3B00, 0x1B, 1001, true},
  };
  for (const ReadCase& c : cases) {
    HostContext h;
    h.keyAfterPolls = 0;
    h.pollAnswers = c.polls;
    InstallRecordingHost(h);
    HookKeyPending = c.hookKey != 0 ? 1 : 0;
    HookKey = c.hookKey;
    EXPECT_EQ(ReadKey(), c.result) << c.what;
    EXPECT_EQ(h.polls, c.pollsMade) << c.what;
    EXPECT_EQ(HookKeyPending != 0, c.hookStillPending) << c.what;
  }
  // What the ESC wait did not reach is the next call's.
  HostContext h;
  h.keyAfterPolls = 0;
  h.pollAnswers = Polls({27}, 1000, 'x');
  InstallRecordingHost(h);
  ReadKey();
  EXPECT_EQ(ReadKey(), 'x');
  InstallRecordingHost(host);
}

TEST_F(Keyboard, ReadArrowKeyFoldsUpperCaseLettersOnly) {
  struct Case {
    std::deque<int16_t> polls;
    uint16_t result;
  } cases[] = {
      {{'A'}, 0x4800}, {{'H'}, 0x4800}, {{'B'}, 0x5000}, {{'P'}, 0x5000},
      {{'C'}, 0x4D00}, {{'M'}, 0x4D00}, {{'D'}, 0x4B00}, {{'K'}, 0x4B00},
      {{'a'}, 0x61},   {{'k'}, 0x6B},   {{'Z'}, 'Z'},    {{27, '[', 'K'}, 0x4F00},  // End stays End
      {{}, 0},
  };
  for (const Case& c : cases) {
    HostContext h;
    h.keyAfterPolls = 0;
    h.pollAnswers = c.polls;
    InstallRecordingHost(h);
    EXPECT_EQ(ReadArrowKey(), c.result) << std::hex << c.result;
  }
  InstallRecordingHost(host);
}

TEST_F(Keyboard, KeyHookTakesTheNineKeysOnly) {
  for (uint16_t key : std::vector<uint16_t>{0x3B00, 0x4700, 0x4800, 0x4900, 0x4B00, 0x4D00, 0x4F00, 0x5000, 0x5100}) {
    HookKeyPending = 0;
    EXPECT_EQ(KeyHook(key), 1) << std::hex << key;
    EXPECT_EQ(HookKeyPending, 1);
    EXPECT_EQ(HookKey, key);
  }
  for (uint16_t key : std::vector<uint16_t>{0x3C00, 0x0041, 0x4838, 0x0000, 0xFFFF, 0x5200}) {
    for (uint8_t pending : std::vector<uint8_t>{0, 1}) {
      HookKeyPending = pending;
      HookKey = 0x4700;
      EXPECT_EQ(KeyHook(key), 0) << std::hex << key;
      EXPECT_EQ(HookKeyPending, pending);
      EXPECT_EQ(HookKey, 0x4700);
    }
  }
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(Keyboard, ASecondHookKeyReplacesTheFirst) {
  KeyHook(0x3B00);
  KeyHook(0x5100);
  EXPECT_EQ(ReadKey(), 0x5100);
  EXPECT_EQ(ReadKey(), 0);
}

TEST_F(Keyboard, UnitStartInstallsKeyHookForTheHostToCall) {
  host.currentUser[kUserAttributesOffset] = 0x02;
  UnitStart();  // the caller has the attribute: no end
  EXPECT_EQ(CallStrings(host), std::vector<std::string>{"HostInstallHook(6, module)"});
  ASSERT_NE(host.keyHook, nullptr);
  EXPECT_EQ(host.keyHook(0x3B00), 1);
  EXPECT_EQ(host.keyHook(0x3C00), 0);
  EXPECT_EQ(ReadKey(), 0x3B00);
}

std::string Stored(char c) {
  char text[32];
  std::snprintf(text, sizeof text, "StoreKeystroke(00, %02X)", static_cast<unsigned char>(c));
  return text;
}

TEST_F(Keyboard, StuffedKeysGoToTheLocalBufferWithScanCodeZero) {
  StuffLine("");
  EXPECT_EQ(CallStrings(host), (Seq() << "HostStringLength()" << Stored('\r')).v);
  host.calls.clear();
  host.keyboardBuffer.clear();
  StuffLine("ab");
  StuffString("\xE1");
  StuffKey('x');
  EXPECT_EQ(CallStrings(host), (Seq() << "HostStringLength(ab)" << Stored('a') << Stored('b') << Stored('\r')
                                      << "HostStringLength(\xE1)" << Stored('\xE1') << Stored('x'))
                                   .v);
  EXPECT_EQ(host.keyboardBuffer, (std::vector<uint16_t>{'a', 'b', '\r', 0xE1, 'x'}));
}

TEST_F(Keyboard, AFullBufferDropsTheRestAndTheFlushEmptiesIt) {
  const std::string text = "ABCDEFGHIJKLMNOPQ";  // 17 keys for a buffer of 15
  StuffString(text.c_str());
  EXPECT_EQ(CallStrings(host).size(), 1 + text.size());  // every key offered, the status not looked at
  ASSERT_EQ(host.keyboardBuffer.size(), 15u);
  EXPECT_EQ(host.keyboardBuffer.back(), 'O');
  host.calls.clear();
  FlushKeyboard();
  EXPECT_EQ(CallStrings(host), std::vector<std::string>{"FlushTypeAhead(02)"});
  EXPECT_TRUE(host.keyboardBuffer.empty());
}

TEST_F(Keyboard, AHostWithoutItsOwnRecordDropsStuffedKeysAndFlushesNothing) {
  static const unsigned char zeros[64] = {};  // what an unused data block entry may point at
  HostOwnServices shortRecord{kHostOwnServicesMark, offsetof(HostOwnServices, storeKeystroke), nullptr, nullptr};
  HostOwnServices nullStore{kHostOwnServicesMark, sizeof(HostOwnServices), nullptr, nullptr};
  struct Case {
    const char* what;
    uintptr_t entry;
  } cases[] = {
      {"placeholder", kHostDataPlaceholder},
      {"null", 0},
      {"zeroed memory", reinterpret_cast<uintptr_t>(zeros)},
      {"record too short for the services", reinterpret_cast<uintptr_t>(&shortRecord)},
      {"null services", reinterpret_cast<uintptr_t>(&nullStore)},
  };
  for (const Case& c : cases) {
    InstallRecordingHost(host);
    // Real services in the short record: it still must not reach them.
    shortRecord.storeKeystroke = host.ownServices.storeKeystroke;
    shortRecord.flushTypeAhead = host.ownServices.flushTypeAhead;
    ModuleHeader.hostDataBlock[kDataHostOwnServices] = c.entry;
    host.calls.clear();
    StuffLine("ab");
    FlushKeyboard();
    EXPECT_EQ(CallStrings(host), std::vector<std::string>{"HostStringLength(ab)"}) << c.what;
    EXPECT_TRUE(host.keyboardBuffer.empty()) << c.what;
  }
  // A record that ends before the flush offers the store alone.
  InstallRecordingHost(host);
  host.ownServices.size = offsetof(HostOwnServices, flushTypeAhead);
  StuffKey('a');
  FlushKeyboard();
  EXPECT_EQ(host.keyboardBuffer, std::vector<uint16_t>{'a'});
}

}  // namespace
