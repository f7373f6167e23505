// The line of the one caller a run serves: the terminal doorhost runs on, standard input and output that a
// BBS connects (--stdio; with --negotiate the raw telnet connection inetd hands over), or what the BBS's
// DOOR32.SYS says (--dropfile: the local console, or the telnet
// socket it hands over), with the drop file's names, minutes left and terminal put into the options.
#pragma once
#include <memory>
#include <string>

#include "bbs/line.h"
#include "bbs/options.h"

namespace bbs {

// The caller's line, or nothing and why in one line (a drop file missing, short or of a kind of line this
// host does not serve).
std::unique_ptr<Line> OneCallersLine(CommandLine& command, std::string& error);

}  // namespace bbs
