// A host for tests: fills the module's call table with services that log every call and its arguments and
// answer from a script (files, random numbers, seconds, keys, allocation failures).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "klavo/host/abi.h"

struct LoggedCall {
  std::string name;
  std::string args;  // arguments as text, joined by ", "
  std::string text;  // the formatted text of HostPrint / HostFormat, else empty
  std::string ToString() const;
};

struct HostFile {
  std::string path;
  std::string content;
  std::size_t position = 0;
  bool atEnd = false;
};

struct HostContext {
  // Script.
  std::map<std::string, std::string> files;  // path -> content, matched exactly
  std::vector<int16_t> randoms{0};           // HostRandom answers, repeated from the start when used up
  int16_t seconds = 1;
  int keyAfterPolls = 1;        // the n-th HostPollKey (from 1) yields keyCode; the others 0
  int16_t keyCode = 'q';
  int failAllocAt = 0;          // the n-th HostAlloc (from 1) yields null; 0: never
  long pollLimit = 100000;      // from this poll on ESC comes back, so a faulty test still ends
  std::string homeDir = "C:\\PB\\";
  bool logReads = true;         // log HostReadFileChar / HostAppendChars / HostCopyString / HostEndOfFile
  std::deque<int16_t> pollAnswers;  // when not empty, HostPollKey answers from here (0: an empty poll) instead
  std::map<long, uint16_t> hookKeysAtPoll;  // poll n (from 1) first offers this BIOS key to the installed hook
  std::vector<std::array<unsigned char, kUserRecordSize>> userRecords;  // HostReadUserRecord's records
  bool failAllocItems = false;  // HostAllocItems yields null
  bool offerOwnServices = true; // the host's own record in the data block

  // Record.
  std::vector<LoggedCall> calls;
  std::set<void*> liveBlocks;
  std::set<HostFile*> openFiles;
  std::vector<std::string> faults;  // frees of unknown blocks, closes of unknown files
  int allocs = 0;
  std::size_t randomNext = 0;
  long polls = 0;
  HostKeyHook keyHook = nullptr;
  std::vector<uint16_t> keyboardBuffer;  // (scan << 8) | character, oldest first; kHostKeystrokeBufferKeys at most
  HostOwnServices ownServices{};

  // Storage the data block points to.
  unsigned char currentUser[kUserRecordSize] = {};
  unsigned char settings[512] = {};
  std::string homeDirStorage;
  HostBrokenTime brokenTime{};

  ~HostContext();
  void Log(const char* name, std::string args, std::string text = {});
};

// Fills ModuleHeader's table, data block and context slot with `host`'s services.
void InstallRecordingHost(HostContext& host);
// Calls ModuleEntry with argv[0] "KLAVO" followed by words; returns its result.
int RunModule(const std::vector<std::string>& words);

// Calls as strings, optionally without the calls ReadLine makes.
std::vector<std::string> CallStrings(const HostContext& host, bool withoutReads = false);
// Everything HostPrint sent, in order.
std::string Output(const HostContext& host);

// Expected-call helpers.
std::string Print(const std::string& text);                              // text printed as its own format
std::string PrintS(const std::string& text);                             // printed through "%s"
std::string Format(const std::string& format, const std::string& text);  // HostFormat
