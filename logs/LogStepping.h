// How a log reader steps through its records, one sector a call: the rules
// of the reader of whole numbers (LogReader) and of any reader of the same
// fields whose sector and count are of another number type, written once.
#pragma once

#include <cstdint>

// The record line at offset Counter of an open log, taken as the record
// after one that ended at NextRecordFrom; both move on past it when it is
// one. Its text, Length bytes without the line break, is at Text until the
// next call on the file.
struct RecordLineAt {
  uint64_t Sector = 0, Count = 0;
  char Letter = 0;
  int Length = 0;
  const char* Text = nullptr;
};
bool TakeNextRecordLine(int handle, int32_t& Counter, uint64_t& NextRecordFrom, RecordLineAt& Line);

// A reader at the end, End its sector: no letter, outside any range.
template <typename Reader>
void EndOfData(Reader& File, decltype(Reader::Sector) End) {
  File.Sector = End;
  File.ModeSignature = 0;
  File.InsideRange = false;
}

// At the end a reader stays there, inside a run it moves on a sector, else it
// takes the next record line or ends. True when it took a line, which is then
// in Line for the reader to keep in its own number type.
template <typename Reader>
bool StepToNextRecord(Reader& File, decltype(Reader::Sector) End, RecordLineAt& Line) {
  if (File.Sector == End || File.handle == -1) {
    EndOfData(File, End);
    return false;
  }
  if (File.SectorsRepeation > 1) {
    File.Sector = File.Sector + 1;
    File.SectorsRepeation = File.SectorsRepeation - 1;
    return false;
  }
  if (TakeNextRecordLine(File.handle, File.Counter, File.NextRecordFrom, Line)) return true;
  EndOfData(File, End);
  return false;
}

// A line of count n delivers n records of consecutive sectors (a count of 0
// one record) and stops at End, which reads as the end once its record was
// taken. RecordsLeftInRun: the records of the current line still to come
// below End, the current one included (0 at the end). SkipRecordsInRun: as
// many steps, fewer than RecordsLeftInRun.
template <typename Reader>
auto RecordsLeftInRun(const Reader& File, decltype(Reader::Sector) End) {
  using Number = decltype(Reader::Sector);
  if (!(File.Sector < End)) return Number(0);
  const Number InLine = File.SectorsRepeation > 1 ? File.SectorsRepeation : Number(1);
  const Number BelowEnd = End - File.Sector;
  return InLine < BelowEnd ? InLine : BelowEnd;
}
template <typename Reader>
void SkipRecordsInRun(Reader& File, decltype(Reader::Sector) Sectors) {
  File.Sector = File.Sector + Sectors;
  File.SectorsRepeation = File.SectorsRepeation - Sectors;
}
