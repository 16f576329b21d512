// The private work folder of one run: made fresh under a temporary folder,
// marked as this process's by a lock that lives as long as the process, and
// removed at exit, unless statistics were saved in it.
#pragma once

#include <string>

#include "state/AppGlobals.h"

// Makes "<temp>/kovrin-work-XXXXXX" holding the owner lock; false with a
// message in `language`.
bool MakePrivateWorkFolder(const std::string& temp, std::string& folder, std::string& error, Language language);

// A fresh private work folder under $TMPDIR (/tmp when unset), where the
// folders of killed runs are cleared away first; false with a message in
// `language`.
bool MakeFreshWorkFolder(std::string& folder, std::string& error, Language language);

// Removes the private work folders under `temp` left by processes that no
// longer run (a killed run leaves its folder behind): their owner lock is
// free. Folders of running processes, folders of other users, folders
// without an owner lock, and folders that hold statistics (HDDSTAT) stay.
void RemoveStaleWorkFolders(const std::string& temp);

// The folder holds statistics saved in it, which must outlive the run.
bool HoldsStatistics(const std::string& folder);
