// Where the host's reports go: the sysop's log file, or standard error. One line each, with the local date and
// time and the host's process, written whole and never waited on (a line that cannot go out at once is lost).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace bbs {

// From now on the reports are appended to path; false (and why) when it cannot be opened.
bool OpenLogFile(const std::string& path, std::string& error);

// For a server and the processes it starts from now on: when one of them opens the log file anew
// (ReopenLogFile), every other opens it anew too before its next line, so that after a rotation every line
// goes to the new file and none is lost or written twice.
void ShareLogReopening();
// The log file opened anew by its name (after a rotation moved it away), for this process and, once shared,
// the others; why it could not be (the lines then go on to the file as it was), else "".
std::string ReopenLogFile();

// A line the same as the one before is only counted ("... said N more times" comes before the next other one).
// Every line goes out printable: a control byte in it is written as \xHH, so no text can end a line early or
// reach the terminal a sysop reads the log on as a command.
void HostLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Text from outside (what a caller sends, a name a module passes, a line of a file) as the log shows it:
// printable ASCII as it is, every other byte as \xHH, at most kMostOutsideText characters ("..." after a cut).
inline constexpr size_t kMostOutsideText = 160;
std::string LogText(std::string_view outside);

// From now on this process serves one caller, whose doings must not flood the log: each kind of line (one
// format) is written at most 50 times, and the rest are counted.
void LimitLogToOneCaller();
// Says what was counted and not written yet.
void FlushLog();

// While the log is standard error and that is the caller's own terminal, lines are held (in their order,
// with the time they happened) instead of being written over the door's screen; ReleaseLog writes them.
void HoldLogWhileOn(int caller_fd);
void ReleaseLog();

// While the log is standard error and that is one of the caller's descriptors (a BBS that runs the door
// on standard input and output, or hands over its socket), nothing is written there: the caller would see it.
void KeepLogOffCaller(int in_fd, int out_fd);

// The last line of a process a signal ends at once (a crash, a second signal), with the lines still held:
// async-signal-safe, so it formats the time itself, at the offset from UTC the last line had.
void LogLastWords(const char* text);

}  // namespace bbs
