#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace cli {

// `vidorra-cli settings [list | get NAME | set NAME VALUE | reset]` on the stored settings,
// each value by its name and in its stored form ("TRUE", "vs_automatic", "300000").
// list prints "NAME=VALUE" lines; set prints the value as the setting keeps it (setters
// correct out-of-range values). Returns the exit status: 0 success, 1 a value that the setting
// refuses or a store that cannot be written (one line naming the setting and the reason),
// 2 a usage error (unknown sub-command or setting name, wrong argument count).
int runSettings(const std::vector<std::string> &args, std::FILE *out = stdout, std::FILE *err = stderr);

} // namespace cli
