/*
 * Collects notes without repeats and in the order first added, in one list that lives as long as
 * the program.
 */
#include <algorithm>

#include "platform/dos/Dos.h"

namespace {

std::vector<std::string>& Notes() {
  static std::vector<std::string> notes;
  return notes;
}

}  // namespace

void AddClosingNote(const std::string& note) {
  std::vector<std::string>& notes = Notes();
  if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(note);
}

const std::vector<std::string>& ClosingNotes() { return Notes(); }
