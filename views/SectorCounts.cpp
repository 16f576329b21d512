// The count lines (delays, bad and recovered sectors, new and reappeared bad
// sectors) that the statistics screens and the range listings show.
#include "platform/console/Console.h"
#include "views/ViewTexts.h"
#include "views/Views.h"
#include "views/ViewsCommon.h"

using namespace views;

namespace {

// The session count, with the total in brackets when that differs; the total
// alone while the session has none.
std::string SessionAndTotal(uint32_t Session, uint32_t Total) {
  if (Session == 0) return " - " + Decimal(Total);
  std::string text = " - " + Decimal(Session);
  if (Total > 0 && Total != Session) text += " (" + Decimal(Total) + ")";
  return text;
}

// As SessionAndTotal for the bad sectors; a "+" marks that whole bad zones
// were found, and a total that differs only in that mark is shown as well.
std::string BadSessionAndTotal(const SectorsCount& Session, const SectorsCount& Total) {
  const char* SessionZones = Session.BadZones ? "+" : "";
  const char* TotalZones = Total.BadZones ? "+" : "";
  if (Session.BadSectors == 0) return " - " + Decimal(Total.BadSectors) + TotalZones;
  std::string text = " - " + Decimal(Session.BadSectors) + SessionZones;
  if (Total.BadSectors > 0 && (Total.BadSectors != Session.BadSectors || Total.BadZones != Session.BadZones))
    text += " (" + Decimal(Total.BadSectors) + TotalZones + ")";
  return text;
}

// One count line: its letter in `attr`, the rest in 07h.
void CountLine(int x, int y, char Letter, int attr, const std::string& text) {
  gotoxy(x, y);
  textattr(attr);
  putch(Letter);
  textattr(0x07);
  cputs(text.c_str());
}

}  // namespace

void CoutSectorsNumber(int x, int y, SectorsCount CurrentSessionSectors, SectorsCount TotalSectors,
                       bool ShowReappeared) {
  const SectorsCount& Session = CurrentSessionSectors;
  const SectorsCount& Total = TotalSectors;
  CountLine(x, y, 'D', 0x0F, SessionAndTotal(Session.Delays, Total.Delays) + TextFor(ViewText::SlowSectors));
  CountLine(x, y + 1, 'B', 0x0C, BadSessionAndTotal(Session, Total) + TextFor(ViewText::BadNotRepaired));
  CountLine(x, y + 2, 'R', 0x03,
            SessionAndTotal(Session.RecoveredSectors, Total.RecoveredSectors) + TextFor(ViewText::Repaired));
  if (ShowReappeared) {
    CountLine(x, y + 3, 'N', 0x05, " - " + Decimal(Total.NewSectors) + TextFor(ViewText::NewBad));
    CountLine(x, y + 4, 'R', 0x04, " - " + Decimal(Total.ApearedAgainSectors) + TextFor(ViewText::BadAgain));
  }
  textattr(0x07);
}
