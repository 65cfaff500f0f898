// Console input and output of the interactive set-up. Input is read byte by
// byte from standard input, so that nothing the next prompt needs sits in a
// buffer. On a terminal, input typed before a text is shown is discarded as
// the text is shown (never after, so an answer typed once the prompt is
// there is kept).
#pragma once

#include <cstddef>
#include <string>

#include "language.h"
#include "language_db.h"

// End of input where the set-up insists on an answer: the set-up ends with
// a failure instead of asking for ever.
struct SetupInputClosed {};

// The yes and no characters (first characters of set-up texts 1 and 2).
extern char g_chPositiveResponse;
extern char g_chNegativeResponse;

// Discards pending input, then prints the text of id formatted with format
// and the two further texts (at most 1023 characters).
void DisplayResource(LanguageDB_C& db, const Language_C& language, const char* format, const ResourceID_C& id,
                     const char* a = nullptr, const char* b = nullptr);
// Asks the yes/no question of id until the answer is the yes or the no
// character; true for yes. Throws SetupInputClosed at the end of input.
bool GetYNWithPrompt(LanguageDB_C& db, const Language_C& language, const ResourceID_C& id);
// Reads one character and, unless it is a line end, one more that is
// dropped. Throws SetupInputClosed at the end of input.
int GetCharWithStreamPurge();
// Reads one line of at most size - 2 characters into buffer, without
// leading and trailing white space. False at the end of input or for an
// empty answer.
bool GetStringFromUser(char* buffer, int size);
void PrintResourceError(const Language_C& language);
// True once standard input has ended: a prompt that insists on an answer
// then gives up (SetupInputClosed).
bool StandardInputEnded();
