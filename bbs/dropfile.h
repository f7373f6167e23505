// DOOR32.SYS, the drop file a BBS writes for a door it starts: eleven lines of text, each ended by CR LF (a
// lone LF or CR does as well). A file that starts with UTF-8's byte-order mark holds its names in UTF-8;
// otherwise they are code page 437. The lines doorhost reads:
//   1 comm type (0 local, 1 serial, 2 telnet)   2 the comm or socket handle   6 the user's real name
//   7 the user's alias   9 minutes left   10 emulation (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 Max Graphics)
// The others (3 baud rate, 4 BBS name, 5 user record, 8 security level, 11 node) are passed over.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "bbs/charset.h"

namespace bbs {

struct DropFile {
  enum CommType { kLocal = 0, kSerial = 1, kTelnet = 2 };
  int comm_type = kLocal;
  int handle = -1;
  std::string real_name, alias;  // code page 437, as the BBS wrote them (or from UTF-8, below)
  int64_t minutes_left = 0;
  int emulation = 1;

  // What the caller's terminal reads: UTF-8 for a plain ASCII caller, the PC's code page 437 for the others.
  Charset charset() const { return emulation == 0 ? Charset::kUtf8 : Charset::kCp437; }
};

// Reads the drop file at path, or the DOOR32.SYS in path when it is a directory; the file's name matches
// without regard to case (door32.sys, Door32.Sys). Nothing, and why in one line, when the file is missing,
// unreadable, has fewer than the ten lines the host reads, holds no number where one belongs, or names no
// caller (both names empty).
std::optional<DropFile> ReadDropFile(const std::filesystem::path& path, std::string& error);

}  // namespace bbs
