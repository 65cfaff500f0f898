// The part of the new-task form that says when the task starts: now, or on
// a weekday at a time of day. The browser's scripts show the schedule
// fields and check the time; the task request reads what is posted.
#pragma once

class VStream_C;

// Writes the fields at the indentation, raising it by step inside each
// block and leaving it as it was. The day offered first is tomorrow's, by
// the clock's local time; the units of the hour are a list of a.m., p.m.
// and 24 hours on English pages, a 24-hour clock on all others.
void RtnTaskSchedule(VStream_C& s, unsigned long& indent, unsigned long& step);
