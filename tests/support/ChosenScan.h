// What start-up, the drive choice and the menus leave behind when the
// operator has chosen BIOS drive 80h, scan mode `mode` and these ranges
// (first and last sector of each): ScanDrive can run from here.
#pragma once

#include <utility>
#include <vector>

void ChooseScan(int mode, const std::vector<std::pair<long double, long double>>& ranges);
