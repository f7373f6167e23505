// The module container on its own: header layout and placeholders, the dispatcher, the way back to the host,
// the runner lists, and the module file run as a program. The door here is a stand-in of this test.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "klavo/host/host.h"
#include "klavo/host/runners.h"

struct HostContext {
  int marker;
};

namespace {

void (*Body)() = nullptr;
bool PastExit = false;
int DeepestDepth = 0;

}  // namespace

void DoorMain(int, char**) {
  if (Body != nullptr) Body();
}

namespace {

int Enter() {
  char name[] = "KLAVO";
  char* argv[] = {name, nullptr};
  return ModuleHeader.moduleEntry(1, argv);
}

TEST(ModuleContainer, FileLayout) {
  // As the file holds it, before any host touched it.
  EXPECT_TRUE(ModuleHeaderSignatureOk(&ModuleHeader));
  EXPECT_EQ(std::memcmp(ModuleHeader.hostSlot.signature, "PB", 2), 0);
  EXPECT_EQ(ModuleHeader.version, 210);
  for (int i = 0; i < kHostCallSlots; ++i) ASSERT_EQ(ModuleHeader.hostCallTable[i], 0x87654321u) << i;
  for (int i = 0; i < kHostDataEntries; ++i) ASSERT_EQ(ModuleHeader.hostDataBlock[i], 0xABCDABCDu) << i;
  EXPECT_EQ(ModuleHeader.exitRunner, &ExitRunner);
  EXPECT_EQ(ModuleHeader.startupRunner, &StartupRunner);
  EXPECT_EQ(ModuleHeader.moduleEntry, &ModuleEntry);
  EXPECT_LT(offsetof(ModuleHeaderRecord, exitRunner), offsetof(ModuleHeaderRecord, startupRunner));
  EXPECT_LT(offsetof(ModuleHeaderRecord, startupRunner), offsetof(ModuleHeaderRecord, hostSlot));
  EXPECT_LT(offsetof(ModuleHeaderRecord, hostSlot), offsetof(ModuleHeaderRecord, moduleEntry));
  EXPECT_LT(offsetof(ModuleHeaderRecord, moduleEntry), offsetof(ModuleHeaderRecord, hostCallTable));
  EXPECT_LT(offsetof(ModuleHeaderRecord, hostCallTable), offsetof(ModuleHeaderRecord, hostDataBlock));
  EXPECT_LT(offsetof(ModuleHeaderRecord, hostDataBlock), offsetof(ModuleHeaderRecord, version));
  ModuleHeader.startupRunner();  // empty lists: nothing to call, nothing to fail
  ModuleHeader.exitRunner();
}

HostContext TheHost{42};
HostContext* SeenContext = nullptr;
std::string SeenArgs;

int32_t DivideLong(HostContext* c, int32_t a, int32_t b) {
  SeenContext = c;
  SeenArgs = std::to_string(a) + "," + std::to_string(b);
  return -2147483647 - 1;  // not a / b: whatever the service says comes back
}
void* Alloc(HostContext* c, uint16_t size) {
  SeenContext = c;
  SeenArgs = std::to_string(size);
  return reinterpret_cast<void*>(uintptr_t{0x123456789ab0});
}
int Print(HostContext* c, const char* format, ...) {
  SeenContext = c;
  va_list args;
  va_start(args, format);
  char text[64];
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  SeenArgs = text;
  return -77;
}
uint16_t Length(HostContext*, const char*) { return 65535; }

class Dispatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    ModuleHeader.hostCallTable[kHostDivideLong] = reinterpret_cast<uintptr_t>(&DivideLong);
    ModuleHeader.hostCallTable[kHostAlloc] = reinterpret_cast<uintptr_t>(&Alloc);
    ModuleHeader.hostCallTable[kHostPrint] = reinterpret_cast<uintptr_t>(&Print);
    ModuleHeader.hostCallTable[kHostStringLength] = reinterpret_cast<uintptr_t>(&Length);
    ModuleHeader.hostSlot.context = &TheHost;
  }
  void TearDown() override {
    for (int i = 0; i < kHostCallSlots; ++i) ModuleHeader.hostCallTable[i] = kHostCallPlaceholder;
    std::memcpy(ModuleHeader.hostSlot.signature, "PB\0\0\0\0\0\0", sizeof ModuleHeader.hostSlot.signature);
    Body = nullptr;
  }
};

TEST_F(Dispatcher, HandsTheContextOverAndTheResultBackUnchanged) {
  EXPECT_EQ(HostDivideLong(7, -2), -2147483647 - 1);
  EXPECT_EQ(SeenContext, &TheHost);
  EXPECT_EQ(SeenArgs, "7,-2");
  SeenContext = nullptr;
  EXPECT_EQ(HostAlloc(255), reinterpret_cast<void*>(uintptr_t{0x123456789ab0}));
  EXPECT_EQ(SeenContext, &TheHost);
  EXPECT_EQ(SeenArgs, "255");
  EXPECT_EQ(HostPrint("%s;%d;%ld", "x", int16_t{-3}, 4000000000L), -77);
  EXPECT_EQ(SeenArgs, "x;-3;4000000000");
  EXPECT_EQ(HostStringLength("a"), 65535);
}

void Recurse(int depth) {
  DeepestDepth = depth;
  if (depth >= 50) ExitModule();
  if (depth < 1000) Recurse(depth + 1);
  PastExit = true;
}

TEST_F(Dispatcher, ExitModuleReturnsZeroFromAnyDepth) {
  for (int round = 0; round < 2; ++round) {  // the return point is set afresh each entry
    PastExit = false;
    Body = [] { Recurse(1); };
    EXPECT_EQ(Enter(), 0);
    EXPECT_EQ(DeepestDepth, 50);
    EXPECT_FALSE(PastExit);
  }
}

TEST_F(Dispatcher, ADoorReturningNormallyAlsoGivesZero) {
  Body = [] { PastExit = true; };
  PastExit = false;
  EXPECT_EQ(Enter(), 0);
  EXPECT_TRUE(PastExit);
}

TEST_F(Dispatcher, AnUnfilledSlotEndsTheModule) {
  Body = [] {
    HostPollKey();  // slot 179 still holds the placeholder
    PastExit = true;
  };
  PastExit = false;
  EXPECT_EQ(Enter(), 0);
  EXPECT_FALSE(PastExit);
}

std::vector<int> RunOrder;
template <int N>
void Mark() {
  RunOrder.push_back(N);
}

TEST(Runners, PriorityOrder) {
  const RunnerEntry list[] = {{50, Mark<1>}, {10, Mark<2>}, {50, Mark<3>}, {0, nullptr}, {200, Mark<4>}, {10, Mark<5>}};
  struct Case {
    bool highestFirst;
    std::vector<int> order;
  } cases[] = {{false, {2, 5, 1, 3, 4}}, {true, {4, 1, 3, 2, 5}}};
  for (const Case& c : cases) {
    RunOrder.clear();
    RunInPriorityOrder(list, c.highestFirst);
    EXPECT_EQ(RunOrder, c.order) << c.highestFirst;
  }
  RunOrder.clear();
  RunInPriorityOrder({}, false);
  EXPECT_TRUE(RunOrder.empty());
}

TEST(ModuleFile, RunAsAProgramPrintsTheBannerAndFails) {
  const std::string module = KLAVO_MODULE_FILE;
  FILE* p = popen(("'" + module + "' 2>/dev/null").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buffer[256];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  const int status = pclose(p);
  EXPECT_EQ(out, "ProBoard SDK 2.10\n");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
