// Typing a whole date or time over a selected one in a date/time edit.
#pragma once

class QDateEdit;
class QDateTimeEdit;

namespace dorvik::setup {

// Makes `edit` take a date or time typed over its selected text, separators included:
// "31.3.2027" over a selected "12.12.2027" gives 31.3.2027, "8:15" over "0:10" gives 8:15.
//
// Qt's edit drops the digits typed while its whole text is selected (it replaces the text with
// one digit, which it rejects), and a separator typed after a section that filled up jumps over
// the next section too (after "31" the edit has moved on to the month itself, so the "." moves
// on to the year). Here the whole selection narrows to the first section before a digit, and a
// separator right after such a move is taken as already typed. A whole date typed from the first
// section on is kept as typed, although on the way the edit cut a 31st to the last day of the
// month typed before the right one.
void typeOverDates(QDateTimeEdit& edit);

// A date field as the tool shows dates: "d.M.yyyy", a calendar to pick from whose
// weekends read on the dark style, and typing over as typeOverDates.
void pripravdatum(QDateEdit& edit);

}  // namespace dorvik::setup
