// The program's globals (state/) as it starts with them. Every fixture that
// runs program code resets them first, so that no test sees what an earlier
// one left behind; a fixture then sets only what its case needs.
#pragma once

void ResetProgramGlobals();
