// The command the exit screen names to start the program again.
#pragma once

#include <string>
#include <vector>

// `args` as a command that works where the operator stands: the program by
// its name when the first "kovrin" on `searchPath` (a PATH value) is `self`,
// else by `self`'s absolute path; the paths of --drive, --boot and --work
// made absolute; words the shell would split or expand quoted.
std::string RerunCommandLine(const std::vector<std::string>& args, const std::string& self,
                             const std::string& searchPath);

// The screens show GBK: `command` (UTF-8, as the operator's paths are) in
// GBK where every character has a GBK form, else unchanged.
std::string CommandForTheScreen(const std::string& command);
