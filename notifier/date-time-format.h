// Date and time texts for the notifier's mails and messages and for the
// web application's views: the mail "Date:" form in GMT, and a date and
// time laid out for a reader's language with its time zone.
#pragma once

#include <string>

#include "system-locale.h"

class DateTimeFormat_C : public Locale_C {
 public:
  // As Locale_C; the time zone is read anew.
  DateTimeFormat_C();

  // The mail form, exactly "%a, %d %b %Y %X " (trailing blank), is written
  // in GMT followed by "GMT+0000", whatever zone says.
  static constexpr const char kMailFormat[] = "%a, %d %b %Y %X ";

  // The mail form of `when` (0 for now), as getDateTime gives it for
  // kMailFormat; needs no locale, so no object (and no shell) is made.
  // Returns the length strftime produced; 0 leaves out as it was.
  static int MailDateTime(std::string& out, long when);
  // `when` (seconds since 1970, 0 for now) in the strftime format. Any
  // format but the mail form is local time, followed with zone by the
  // offset from GMT (" +0100"). Returns the length strftime produced; 0
  // leaves out as it was.
  int getDateTime(std::string& out, const char* format, long when, bool zone) const;
  // `when` laid out for the language (its language and country), with the
  // zone's name or offset when zone is set. Returns the length of the date
  // and time; out is set in every case.
  int getDateTime(std::string& out, const Language_C& language, long when, bool zone) const;

  // The layout of a language: "%m/%d/%Y  %X" for en-US and so on.
  static const char* LayoutOf(const Language_C& language);
  // " +HHMM" or " -HHMM" for a zone offset in seconds east of GMT.
  static std::string OffsetText(long secondsEast);
  // The zone part of a %Z name: a blank and the name when it has at most
  // three characters, else a blank and its capital letters.
  static std::string ZoneNameText(const std::string& name);
};
