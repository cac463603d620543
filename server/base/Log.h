#pragma once

#include <string>

namespace quayline::server {

// Writes one line to standard error, prefixed with the program's name. Log text often carries what a
// client or an upstream sent: every control character (a line break among them) is written as '?', so
// that no text can forge a line of its own.
void logLine(std::string text);

// The text as logLine() writes it, without the prefix.
std::string loggable(std::string text);

} // namespace quayline::server
